// Which lines a mode writes: of each group of lines with the same key, its
// first or its last line, of all groups or only of those that repeat or do
// not, and, for a mode that counts, how often each written line's key
// occurs.
#pragma once

#include <cstdint>
#include <vector>

#include "removal/tally/line_marks.h"
#include "removal/tally/tally.h"

namespace tamsel {

enum class Keep { First, Last };
enum class Only { All, Repeated, Unique };

struct Selection {
    Keep keep = Keep::First;
    Only only = Only::All;
    bool counts = false;

    // Whether a group of `count` lines is written.
    bool Writes(std::uint64_t count) const {
        return only == Only::All || (only == Only::Repeated ? count > 1 : count == 1);
    }
    std::uint64_t Chosen(const Tally::Group& group) const { return keep == Keep::First ? group.first : group.last; }
    // Whether a line's fate is known when it is first read: its group's
    // first line, whatever follows.
    bool KnownAtFirstSight() const { return keep == Keep::First && only == Only::All && !counts; }
};

// Marks in `marks` the line of each group of `tally` that `selection`
// writes, and calls onChosen(line, group) for each; gives how many it
// marked. Lines numbered below `from` (a seed's, which are written already)
// are not. Threads may mark their own tallies' lines in one `marks` at once.
template <class OnChosen>
std::uint64_t MarkChosen(const Tally& tally, const Selection& selection, LineMarks& marks, OnChosen&& onChosen,
                         std::uint64_t from = 0) {
    std::uint64_t marked = 0;
    for (const Tally::Group& group : tally.groups()) {
        if (!selection.Writes(group.count)) continue;
        const std::uint64_t line = selection.Chosen(group);
        if (line < from) continue;
        marks.Mark(line);
        ++marked;
        onChosen(line, group);
    }
    return marked;
}

}  // namespace tamsel
