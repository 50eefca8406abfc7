// Removing repeated lines when the distinct lines do not fit in memory.
//
// The non-empty lines go, with their line numbers and hashes, into
// partitions on disk by the hash of their bytes (the input's two halves on
// two threads, each into files of its own); each partition is then mapped
// alone and its first occurrences found in memory, and those are marked in a
// bitmap of line numbers. Writing walks the input once more and keeps the
// marked lines, so the output, its order and the counts are exactly those of
// the in-memory way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "removal/base/line_ends.h"
#include "removal/base/run_host.h"
#include "removal/spill/kept_lines.h"

namespace tamsel {

struct SpillPlan {
    std::uint64_t memoryBudget;
    std::string folder;    // for the partitions
    unsigned threads = 1;  // for partitioning and searching
};

// Where finding the kept lines begins: in the Reading stage, when the lines
// go to temporary files as the input is read, or part-way through the
// Removing stage, after an attempt in memory.
struct SpillStart {
    RunHost::Stage stage;
    std::uint64_t progress = 0;  // told so far in that stage
    std::uint64_t yielded = 0;   // kept lines yielded for so far
};

// Finds the kept lines of `text`, holding at most about plan.memoryBudget of
// it in memory at once. On the calling thread only, it tells `host` its
// progress through the stage it starts in up to the text's size, and, when
// that is Reading, calls onCounted(lines) once the lines are counted and goes
// on through the Removing stage; it yields once for each kept line beyond the
// first start.yielded. Throws RemovalError when a temporary file cannot be
// made, written or read; whatever the host throws ends the run with every
// temporary file gone.
KeptLines FindKeptLines(const SplitText& text, RunHost& host, const SpillPlan& plan, const SpillStart& start,
                        const std::function<void(std::uint64_t lines)>& onCounted);

}  // namespace tamsel
