/*
 * Works out a memory budget from the tightest of the limits that apply: the memory cgroup's or
 * else MemAvailable, and what RLIMIT_AS or RLIMIT_DATA leaves of the address space. Each reader
 * gives nothing when its limit is not set or cannot be read, and DefaultMemoryBudget halves the
 * smallest one found. ParseMemorySize reads a size given with a power-of-1024 suffix.
 */
#include "removal/system/memory_budget.h"

#include <sys/resource.h>

#include <cctype>
#include <charconv>
#include <fstream>

#include "removal/system/cgroup.h"

namespace tamsel {

namespace {

// A limit at or above this means "no limit" (v1 writes one near 2^63).
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 60;

std::optional<std::uint64_t> ParseLimit(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // Text that does not start with digits, such as "max", gives nothing, as do 0 and values at or
    // above kNoLimit.
    if (std::from_chars(text.data(), end, value).ec != std::errc() || value == 0 || value >= kNoLimit) {
        return std::nullopt;  // "max", an unreadable file or no limit
    }
    return value;
}

std::optional<std::uint64_t> MemAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kibibytes = 0;
    std::string unit;
    // Reads key, value and unit triples until "MemAvailable:", whose value is in kibibytes.
    while (meminfo >> key >> kibibytes >> unit) {
        if (key == "MemAvailable:") return kibibytes * 1024;
    }
    return std::nullopt;
}

// What the process may still add to its address space under RLIMIT_AS and
// RLIMIT_DATA (ulimit -v, -d), beyond what it holds now; nothing when
// neither is set.
std::optional<std::uint64_t> AddressSpaceLeft() {
    std::optional<std::uint64_t> limit;
    // The smaller of the two soft limits counts; an unset or unreadable one is skipped.
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit set{};
        if (::getrlimit(resource, &set) != 0 || set.rlim_cur == RLIM_INFINITY) continue;
        if (!limit || set.rlim_cur < *limit) limit = set.rlim_cur;
    }
    if (!limit) return std::nullopt;
    std::ifstream status("/proc/self/status");
    std::uint64_t held = 0;
    for (std::string key; status >> key;) {
        // If VmSize cannot be found, held stays 0 and the whole limit counts as left.
        if (key == "VmSize:" && status >> held) break;
    }
    held *= 1024;  // given in kB
    // A process at or past its limit gets 0 rather than a wrapped value.
    return *limit > held ? *limit - held : 0;
}

}  // namespace

std::optional<std::uint64_t> CgroupMemoryLimit(std::string_view procSelfCgroup, const std::string& cgroupRoot) {
    std::optional<std::uint64_t> limit;
    for (const CgroupFolder& folder : CgroupFolders(procSelfCgroup, cgroupRoot, "memory")) {
        const std::optional<std::uint64_t> found =
            ParseLimit(ReadSmallFile(folder.path + (folder.v2 ? "/memory.max" : "/memory.limit_in_bytes")));
        // Of all the folders' limits, the smallest is kept.
        if (found && (!limit || *found < *limit)) limit = found;
    }
    return limit;
}

std::uint64_t DefaultMemoryBudget() {
    const std::optional<std::uint64_t> limit = CgroupMemoryLimit(ReadSmallFile("/proc/self/cgroup"), "/sys/fs/cgroup");
    // A cgroup limit, when there is one, is used instead of MemAvailable, not compared with it.
    std::optional<std::uint64_t> available = limit ? limit : MemAvailable();
    if (const std::optional<std::uint64_t> left = AddressSpaceLeft(); left && (!available || *left < *available)) {
        available = left;
    }
    // A 4 GiB cgroup limit gives a 2 GiB budget; with no limit known at all, 1 GiB.
    return available ? *available / 2 : std::uint64_t{1} << 30;
}

std::optional<std::uint64_t> ParseMemorySize(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    std::string suffix(end, text.data() + text.size());
    for (char& c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A trailing "IB" or "B" is dropped from a suffix of two or more characters, so "MiB", "MB"
    // and "mb" all become "M", while a lone "B" stays and means bytes.
    if (suffix.size() > 1 && (suffix.ends_with("IB") || suffix.ends_with("B"))) {
        suffix.resize(suffix.size() - (suffix.ends_with("IB") ? 2 : 1));
    }
    int shift = 0;
    if (suffix == "K") {
        shift = 10;
    } else if (suffix == "M") {
        shift = 20;
    } else if (suffix == "G") {
        shift = 30;
    } else if (suffix == "T") {
        shift = 40;
    } else if (!suffix.empty() && suffix != "B") {
        return std::nullopt;
    }
    // Rejects 0 and any value that would overflow when shifted: "2G" gives 2 << 30, but with G any
    // value above UINT64_MAX >> 30 gives nothing.
    if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

}  // namespace tamsel
