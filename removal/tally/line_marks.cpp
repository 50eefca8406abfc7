/*
 * Builds a table of running counts over the mark bitmap, so that RankOf needs one table lookup and
 * one popcount.
 */
#include "removal/tally/line_marks.h"

#include <bit>

namespace tamsel {

void LineMarks::BuildRanks() {
    const std::uint64_t words = lines / 64 + 1;
    ranks_.reset(new std::uint64_t[words]);
    std::uint64_t marked = 0;
    for (std::uint64_t word = 0; word < words; ++word) {
        ranks_[word] = marked;
        marked += static_cast<std::uint64_t>(std::popcount(words_[word].load(std::memory_order_relaxed)));
    }
}

std::uint64_t LineMarks::RankOf(std::uint64_t line) const {
    const std::uint64_t below = (std::uint64_t{1} << (line % 64)) - 1;
    return ranks_[line / 64] +
           static_cast<std::uint64_t>(std::popcount(words_[line / 64].load(std::memory_order_relaxed) & below));
}

}  // namespace tamsel
