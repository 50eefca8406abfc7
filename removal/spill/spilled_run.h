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

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "removal/base/line_ends.h"
#include "removal/base/run_host.h"
#include "removal/files/scratch_file.h"
#include "removal/keys/line_rule.h"
#include "removal/tally/line_marks.h"
#include "removal/tally/selection.h"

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
LineMarks FindKeptLines(const SplitText& text, RunHost& host, const SpillPlan& plan, const SpillStart& start,
                        const std::function<void(std::uint64_t lines)>& onCounted);

// Keys that come before the text's lines, numbered from 0, of lines that
// are there already and so are not written: an output's own lines, appended
// to, or the lines a stream gave before it outgrew memory.
struct Seed {
    std::uint64_t keys = 0;
    std::function<void(const std::function<void(std::string_view key)>& onKey)> forEachKey;
};

// What a mode asks of the lines: what makes two of them the same, which of
// them are written, and what comes before them.
struct SpilledMode {
    const LineRule& rule;
    const Selection& selection;
    const Seed* seed = nullptr;
};

// The lines a mode writes, past memory: marked by line number, and, for a
// mode that counts, each one's count, kept on disk by partition in the
// order of its lines.
class SpilledChoice {
public:
    SpilledChoice(std::uint64_t lines, std::size_t partitions)
        : marks(lines),
          shift_(64 - std::countr_zero(partitions)),
          files_(partitions),
          counts_(partitions),
          read_(partitions) {}

    // The count of the next written line, in input order, whose key's
    // LineHash is `keyHash`; 0 when there is none.
    std::uint64_t NextCount(std::uint64_t keyHash);

    // While partitions are searched: the (line, count) pairs of partition
    // `part`'s written lines go to a temporary file in `folder`, in line
    // order. Then OpenCounts() makes them readable.
    void KeepCounts(std::size_t part, std::vector<std::pair<std::uint64_t, std::uint64_t>> counts,
                    const std::string& folder);
    void OpenCounts();

    LineMarks marks;
    std::uint64_t emptyLines = 0;  // with a line end

private:
    int shift_;
    std::vector<std::unique_ptr<ScratchFile>> files_;
    std::vector<Text> counts_;
    std::vector<std::uint64_t> read_;
};

// Finds the lines `mode` writes in `text`, as FindKeptLines finds the kept
// ones, with every line's key, not its bytes, in the partitions; the text's
// lines are numbered after the seed's keys, if there is one.
SpilledChoice FindChosenLines(const SplitText& text, const SpilledMode& mode, RunHost& host, const SpillPlan& plan,
                              const SpillStart& start, const std::function<void(std::uint64_t lines)>& onCounted);

}  // namespace tamsel
