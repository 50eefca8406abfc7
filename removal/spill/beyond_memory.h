// Removing repeated lines when the distinct lines do not fit in memory.
//
// The non-empty pieces go, with their piece numbers and hashes, into
// partitions on disk by the hash of their text (the input's two halves on two
// threads, each into files of its own); each partition is then mapped alone
// and its first occurrences found in memory, and those are marked in a bitmap
// of piece numbers. Writing walks the input once more and keeps the marked
// pieces, so the output, its order and the counts are exactly those of the
// in-memory way.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "removal/base/line_ends.h"
#include "removal/base/run_host.h"

namespace tamsel {

struct SpillPlan {
    std::uint64_t memoryBudget;
    std::string folder;  // for the partitions
};

// Which pieces of an input are kept: the first occurrence of each distinct
// non-empty text.
class KeptPieces {
public:
    explicit KeptPieces(std::uint64_t pieces);

    // Safe from several threads at once.
    void Mark(std::uint64_t piece) { words_[piece / 64].fetch_or(std::uint64_t{1} << (piece % 64)); }
    bool IsKept(std::uint64_t piece) const { return (words_[piece / 64].load() >> (piece % 64)) & 1; }

    std::uint64_t pieces;     // in the input
    std::uint64_t count = 0;  // pieces kept
    std::uint64_t bytes = 0;  // their bytes, line ends left out

private:
    std::unique_ptr<std::atomic<std::uint64_t>[]> words_;
};

// Where finding the kept pieces begins: in the Reading stage, when the lines
// go to temporary files as the input is read, or part-way through the
// Removing stage, after an attempt in memory.
struct SpillStart {
    RunHost::Stage stage;
    std::uint64_t progress = 0;  // told so far in that stage
    std::uint64_t yielded = 0;   // kept pieces yielded for so far
};

// Finds the kept pieces of `text`, holding at most about plan.memoryBudget
// of it in memory at once. On the calling thread only, it tells `host` its
// progress through the stage it starts in up to the text's size, and, when
// that is Reading, calls onCounted(pieces) once the pieces are counted and
// goes on through the Removing stage; it yields once for each kept piece
// beyond the first start.yielded. Throws RemovalError when a temporary file
// cannot be made, written or read; whatever the host throws ends the run
// with every temporary file gone.
KeptPieces FindKeptPieces(std::string_view text, LineEnd lineEnd, RunHost& host, const SpillPlan& plan,
                          const SpillStart& start, const std::function<void(std::uint64_t pieces)>& onCounted);

// Calls onKept(std::string_view) for every kept piece of `text`, in order.
template <class OnKept>
void ForEachKeptPiece(std::string_view text, LineEnd lineEnd, const KeptPieces& kept, OnKept&& onKept) {
    std::uint64_t piece = 0;
    ForEachPiece(text, lineEnd, [&](std::string_view line) {
        if (kept.IsKept(piece++)) onKept(line);
    });
}

}  // namespace tamsel
