// Which lines of an input a spilled run keeps, marked by line number.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "removal/base/line_ends.h"

namespace tamsel {

// The first occurrence of each distinct non-empty line, as a bitmap of line
// numbers, 1 bit a line.
class KeptLines {
public:
    explicit KeptLines(std::uint64_t lines) : lines(lines), words_(new std::atomic<std::uint64_t>[lines / 64 + 1]()) {}

    // Safe from several threads at once.
    void Mark(std::uint64_t line) { words_[line / 64].fetch_or(std::uint64_t{1} << (line % 64)); }
    bool IsKept(std::uint64_t line) const { return (words_[line / 64].load() >> (line % 64)) & 1; }

    std::uint64_t lines;      // in the input
    std::uint64_t count = 0;  // lines kept
    std::uint64_t bytes = 0;  // their bytes, line ends left out

private:
    std::unique_ptr<std::atomic<std::uint64_t>[]> words_;
};

// Calls onKept(std::string_view) for every kept line of `text`, in order.
template <class OnKept>
void ForEachKeptLine(const SplitText& text, const KeptLines& kept, OnKept&& onKept) {
    std::uint64_t line = 0;
    text.ForEachLine([&](std::string_view bytes) {
        if (kept.IsKept(line++)) onKept(bytes);
    });
}

}  // namespace tamsel
