// The hash of a line, the same wherever lines are looked up (the line store,
// the partitions past memory), and the spread that turns part of one into a
// table's slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Inlined, so that hashing a short line costs no call.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tamsel {

// XXH3: fast on lines of every length, and on short ones above all.
inline std::uint64_t LineHash(std::string_view line) { return XXH3_64bits(line.data(), line.size()); }

// A table keyed by 32 bits of a line's hash spreads them over its slots by
// this, so that bits the table took its part by (the top ones) still vary.
inline std::size_t SpreadHash(std::uint32_t bits) { return bits * std::uint64_t{0x9E3779B97F4A7C15}; }

}  // namespace tamsel
