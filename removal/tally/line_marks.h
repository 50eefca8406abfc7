// Which lines of an input are written, marked by line number.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "removal/base/line_ends.h"

namespace tamsel {

// A bitmap of line numbers, 1 bit a line.
class LineMarks {
public:
    explicit LineMarks(std::uint64_t lines) : lines(lines), words_(new std::atomic<std::uint64_t>[lines / 64 + 1]()) {}

    // Safe from several threads at once.
    void Mark(std::uint64_t line) { words_[line / 64].fetch_or(std::uint64_t{1} << (line % 64)); }
    // False past the last line, which an input rewritten under the run can
    // reach on a second walk.
    bool IsMarked(std::uint64_t line) const {
        return line < lines && ((words_[line / 64].load() >> (line % 64)) & 1);
    }
    // The marked lines before `line`, once marking is done; BuildRanks first.
    std::uint64_t RankOf(std::uint64_t line) const;
    void BuildRanks();

    std::uint64_t lines;      // in the input
    std::uint64_t count = 0;  // lines marked
    std::uint64_t bytes = 0;  // their bytes, line ends left out

private:
    std::unique_ptr<std::atomic<std::uint64_t>[]> words_;
    std::unique_ptr<std::uint64_t[]> ranks_;  // marked lines before each word
};

// Calls onMarked(std::string_view) for every marked line of `text`, in
// order.
template <class OnMarked>
void ForEachMarkedLine(const SplitText& text, const LineMarks& marks, OnMarked&& onMarked) {
    std::uint64_t line = 0;
    text.ForEachLine([&](std::string_view bytes) {
        if (marks.IsMarked(line++)) onMarked(bytes);
    });
}

}  // namespace tamsel
