// How the offering (offering.h) passes the lines of a store's adopted text
// through the store: each line is looked up, and entered in the index when
// new, on whichever thread owns its hash (SortOut); then, in input order,
// kept in the next slot (Enter) and yielded for on the yielder's thread.
// Part of the line store; nothing outside store/ uses it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "removal/base/line_ends.h"
#include "removal/store/line_index.h"
#include "removal/store/line_store.h"

namespace tamsel {

// A non-empty line of the adopted text: where it starts, its length (the
// most that fits, for a longer one) and its hash.
struct AdoptedLine {
    std::uint64_t offset;
    std::uint32_t size;
    std::uint32_t hash;
};

class LineOffering {
public:
    explicit LineOffering(LineStore& store) : store_(store) {}

    std::string_view Text() const { return store_.OwnedText(); }
    LineEnd TextLineEnd() const { return store_.OwnedLineEnd(); }
    std::size_t Top() const { return store_.Top(); }

    AdoptedLine LineAt(std::uint64_t offset, std::uint64_t size) const {
        return {offset, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)),
                LineIndex::HashOf({Text().data() + offset, size})};
    }
    // Which of `owners` (1 or 2) threads looks up `line`.
    static unsigned OwnerOf(const AdoptedLine& line, unsigned owners) { return LineIndex::OwnerOf(line.hash, owners); }
    // Looks up `lines`, in order, and enters the new ones in the index:
    // appends to `isNew` 1 for a first occurrence, 0 for a repeat. The lines
    // of different owners (OwnerOf) may be looked up at once on different
    // threads; everything else runs on one thread at a time.
    void SortOut(std::span<const AdoptedLine> lines, std::vector<std::uint8_t>& isNew);
    // Keeps a line that SortOut found new in the next slot, and yields.
    void Keep(const AdoptedLine& line) {
        Enter(line);
        store_.yielder_->Yield();
    }
    // Keep in two halves, for a line entered on another thread: Enter, then
    // on the yielder's thread YieldFor the lines entered.
    void Enter(const AdoptedLine& line) {
        StoredLines& stored = store_.lines_;
        stored.KeepInText(line.offset, line.size == UINT32_MAX ? stored.LineSizeAt(line.offset) : line.size);
    }
    void YieldFor(std::size_t entered) {
        for (std::size_t line = 0; line < entered; ++line) store_.yielder_->Yield();
    }
    void CountRepeats(std::int64_t repeats) { store_.removedCount_ += repeats; }

private:
    LineStore& store_;
};

}  // namespace tamsel
