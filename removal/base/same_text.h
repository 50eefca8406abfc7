// Comparing two short texts without a call.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tamsel {

namespace detail {

template <class Word>
Word LoadWord(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

}  // namespace detail

// Whether two texts of the same `size` hold the same bytes. Most lines are
// short, and for them a call to memcmp costs more than the comparison: two
// overlapping words cover up to twice their width.
inline bool SameBytes(const char* a, const char* b, std::size_t size) {
    using detail::LoadWord;
    if (size >= 8 && size <= 16) {
        return LoadWord<std::uint64_t>(a) == LoadWord<std::uint64_t>(b) &&
               LoadWord<std::uint64_t>(a + size - 8) == LoadWord<std::uint64_t>(b + size - 8);
    }
    if (size >= 4 && size < 8) {
        return LoadWord<std::uint32_t>(a) == LoadWord<std::uint32_t>(b) &&
               LoadWord<std::uint32_t>(a + size - 4) == LoadWord<std::uint32_t>(b + size - 4);
    }
    return std::memcmp(a, b, size) == 0;
}

inline bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

}  // namespace tamsel
