// How many files the process may still open.
#pragma once

#include <cstdint>

namespace tamsel {

// Raises the soft limit on open files to the hard one, as far as it may, and
// gives how many more files the process may open under it.
std::uint64_t FreeDescriptors();

}  // namespace tamsel
