// A run written the obvious way, sharing no code with the engine, for tests
// and the fuzz target to hold every mode's output, removed lines and counts
// against: find each line end with std::string::find, work out each line's
// key with plain loops, group the keys in a std::map.
#pragma once

#include <string>

#include "removal/base/counts.h"
#include "removal/run/removal_run.h"

namespace tamsel::testing {

struct PlainResult {
    std::string output;
    std::string removed;
    Counts counts;
};

// What a run of `options` on `input` writes and counts. Takes of the options
// the line end (any but FirstInText, which it decides itself, LF when the
// text has none), the rule, the selection, keepEmpty and append, with
// `existing` as what the output holds before.
PlainResult PlainRun(const std::string& input, const RunOptions& options, const std::string& existing = "");

}  // namespace tamsel::testing
