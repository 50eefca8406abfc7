// What a run is asked to do beyond the window's way: how lines end, what
// makes two of them the same, which are written and where, and the memory it
// may take.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "removal/base/file_name.h"
#include "removal/base/line_ends.h"
#include "removal/keys/line_rule.h"
#include "removal/store/offering.h"
#include "removal/tally/selection.h"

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

    // What makes two lines the same, and which lines are written: by default
    // the first of each distinct non-empty line, compared byte for byte.
    LineRule rule = {};
    Selection selection = {};
    // Empty lines are written where they stand, rather than dropped.
    bool keepEmpty = false;
    // Where the non-empty lines not written go, replaced as safely as the
    // output (`dash` holds for it too), whose text must last through the
    // run; nowhere when empty.
    std::string_view removed = {};
    // Reads and counts only: nothing is written or created.
    bool dryRun = false;
    // The output's own lines stay as they are and count as met before the
    // input's; the lines written go after them (see OutputFile::Placement).
    // The output's path is then asked for before the input is read.
    bool append = false;
    // The output is standard output, where a reader waits for each line: a
    // mode that knows a line is kept at first sight writes it at once when
    // the input is a stream (see streamed_run.h). The output's path is then
    // asked for before the input is read.
    bool writeAsLinesCome = false;

    // Whether the run keeps the first of each distinct line, byte for byte,
    // split at CR LF or LF, and writes nothing else: what the line store and
    // its offering do, on the way the window takes.
    bool KeepsFirstLinesOnly() const {
        return rule.IsExact() && selection.KnownAtFirstSight() && !keepEmpty && removed.empty() && !append &&
               (lineEnd == LineEndChoice::CrLf || lineEnd == LineEndChoice::Lf ||
                lineEnd == LineEndChoice::FirstInText);
    }
};

}  // namespace tamsel
