// The removal run: reads the input file, passes every line through the line
// store, reports the counts and writes the kept lines to the output file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "removal/base/counts.h"
#include "removal/base/file_name.h"
#include "removal/base/line_ends.h"
#include "removal/base/removal_error.h"
#include "removal/base/run_host.h"
#include "removal/store/line_store.h"
#include "removal/store/offering.h"

namespace tamsel {

struct RunOptions {
    // The kept lines are written with the line end the input was split at.
    LineEndChoice lineEnd = LineEndChoice::CrLf;
    // A missing input file is created empty (the window's way) rather than
    // reported as an error.
    bool createMissingInput = true;
    DashMeans dash = DashMeans::AFile;
    // How the lines are offered to the store; by default as suits the input's
    // size and the cores the process may use.
    std::optional<OfferingPlan> offering = std::nullopt;
    // The memory the input and the kept lines may take together (0:
    // DefaultMemoryBudget()); past
    // it the run finds them with temporary files in `temporaryFolder`
    // (empty: $TMPDIR, else /tmp), whose text must last through the run.
    std::uint64_t memoryBudget = 0;
    std::string_view temporaryFolder = {};
};

// Runs to the end or throws RemovalError at the failing step; what the
// earlier steps did stays done, and an existing output file is only ever
// replaced whole.
void RemoveDuplicates(LineStore& store, RunHost& host, const RunOptions& options = {});

}  // namespace tamsel
