// How much memory a run may give its input and the lines it keeps before it
// turns to temporary files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel {

// What keeping a line in memory takes besides its text, wherever lines are
// looked up in a hash set: its entry, its place in the set and the set's
// spare room.
inline constexpr std::uint64_t kBytesPerKeptLine = 32;

// Half of what the process may use: the limit of its memory cgroup (v2
// memory.max or v1 memory.limit_in_bytes) when it has one, else the system's
// MemAvailable, or what RLIMIT_AS and RLIMIT_DATA leave of its address space
// when that is less. The other half is left to the input's pages, the output's
// buffers and the page cache that temporary files go through.
std::uint64_t DefaultMemoryBudget();

// The memory limit of this process's cgroup, read from `procSelfCgroup`
// (the text of /proc/self/cgroup) with files found under `cgroupRoot`;
// nothing when there is no limit.
std::optional<std::uint64_t> CgroupMemoryLimit(std::string_view procSelfCgroup, const std::string& cgroupRoot);

// "400M", "2G", "65536": a number of bytes with an optional suffix K, M, G or
// T (powers of 1024, either case, an optional trailing B or iB); nothing when
// the text is not such a size or the size is 0.
std::optional<std::uint64_t> ParseMemorySize(std::string_view text);

}  // namespace tamsel
