// Sizes the engine reckons in.
#pragma once

#include <cstddef>

namespace tamsel {

inline constexpr std::size_t kKiB = std::size_t{1} << 10;
inline constexpr std::size_t kMiB = std::size_t{1} << 20;

}  // namespace tamsel
