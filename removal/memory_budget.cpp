/*
 * Works out how much memory a run may use by default, and reads sizes a user gives.
 * DefaultMemoryBudget takes the lines of /proc/self/cgroup to CgroupMemoryLimit, which reads the
 * limit file of each memory cgroup listed and keeps the smallest limit. Without a limit it falls
 * back to MemAvailable from /proc/meminfo. It halves whichever value it found, or uses 1 GiB when
 * it found neither.
 */
#include "removal/memory_budget.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace tamsel {

namespace {

// A limit at or above this means "no limit" (v1 writes one near 2^63).
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 60;

// A file that cannot be opened yields no bytes, and ParseLimit then rejects the empty text.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::optional<std::uint64_t> ParseLimit(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars stops at the first non-digit, so a value with a trailing newline parses. A zero
    // is treated like "max", as no limit.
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
    // Each line is read as key, number and unit, as in "MemAvailable: 8000000 kB". The number is
    // in KiB, so that line gives 8192000000 bytes.
    while (meminfo >> key >> kibibytes >> unit) {
        if (key == "MemAvailable:") return kibibytes * 1024;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> CgroupMemoryLimit(std::string_view procSelfCgroup, const std::string& cgroupRoot) {
    // Lines are "ID:CONTROLLERS:PATH"; v2 has the one line "0::PATH".
    std::optional<std::uint64_t> limit;
    while (!procSelfCgroup.empty()) {
        const std::size_t newline = procSelfCgroup.find('\n');
        const std::string_view line = procSelfCgroup.substr(0, newline);
        // The last line may have no newline; it is then taken whole and the loop ends.
        procSelfCgroup.remove_prefix(newline == std::string_view::npos ? procSelfCgroup.size() : newline + 1);
        const std::size_t first = line.find(':');
        // A line with fewer than two colons is skipped.
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        std::optional<std::uint64_t> found;
        // An empty controller list marks a v2 entry. The unified root is tried first, then a
        // hybrid layout's "/unified" mount.
        if (controllers.empty()) {
            found = ParseLimit(ReadSmallFile(cgroupRoot + path + "/memory.max"));
            if (!found) found = ParseLimit(ReadSmallFile(cgroupRoot + "/unified" + path + "/memory.max"));
        } else if (controllers == "memory" || controllers.find("memory,") == 0 ||
                   controllers.find(",memory") != std::string_view::npos) {
            found = ParseLimit(ReadSmallFile(cgroupRoot + "/memory" + path + "/memory.limit_in_bytes"));
        }
        if (found && (!limit || *found < *limit)) limit = found;
    }
    return limit;
}

std::uint64_t DefaultMemoryBudget() {
    const std::optional<std::uint64_t> limit = CgroupMemoryLimit(ReadSmallFile("/proc/self/cgroup"), "/sys/fs/cgroup");
    const std::optional<std::uint64_t> available = limit ? limit : MemAvailable();
    // A 4 GiB cgroup limit, for example, gives a 2 GiB budget.
    return available ? *available / 2 : std::uint64_t{1} << 30;
}

std::optional<std::uint64_t> ParseMemorySize(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    std::string suffix(end, text.data() + text.size());
    for (char& c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The size check keeps a lone "B" as it is, so it still means plain bytes. "2GiB" becomes "G",
    // shift 30, and gives 2147483648.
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
    // Rejects zero and any value whose shift would overflow 64 bits, such as 2^60 with "T".
    if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

}  // namespace tamsel
