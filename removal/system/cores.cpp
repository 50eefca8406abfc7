/*
 * Counts the cores the process may use as the smaller of its affinity mask and the tightest CPU
 * quota among its cgroup folders, and bases the thread count and the idle-core test on that
 * number. v1's quota and period files are joined into one "QUOTA PERIOD" text so that
 * CoresOfCpuMax reads both versions alike.
 */
#include "removal/system/cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <string>

#include "removal/system/cgroup.h"

namespace tamsel {

namespace {

// The tightest CPU quota of this process's cgroups, in whole cores.
std::optional<unsigned> CgroupCores() {
    std::optional<unsigned> cores;
    for (const CgroupFolder& folder : CgroupFolders(ReadSmallFile("/proc/self/cgroup"), "/sys/fs/cgroup", "cpu")) {
        // v1 splits v2's "QUOTA PERIOD" into two files.
        std::string cpuMax;
        if (folder.v2) {
            cpuMax = ReadSmallFile(folder.path + "/cpu.max");
        } else {
            std::istringstream quotaAndPeriod(ReadSmallFile(folder.path + "/cpu.cfs_quota_us") + " " +
                                              ReadSmallFile(folder.path + "/cpu.cfs_period_us"));
            std::string quota, period;
            quotaAndPeriod >> quota >> period;
            cpuMax = quota + " " + period;
        }
        // value_or makes the first limit found the starting minimum.
        if (const auto limit = CoresOfCpuMax(cpuMax)) cores = std::min(cores.value_or(*limit), *limit);
    }
    return cores;
}

}  // namespace

std::optional<unsigned> CoresOfCpuMax(std::string_view cpuMax) {
    const std::size_t blank = cpuMax.find(' ');
    long long quota = 0, period = 0;
    const std::string_view quotaText = cpuMax.substr(0, blank);
    const std::string_view periodText = blank == std::string_view::npos ? "" : cpuMax.substr(blank + 1);
    if (std::from_chars(quotaText.data(), quotaText.data() + quotaText.size(), quota).ec != std::errc() ||
        std::from_chars(periodText.data(), periodText.data() + periodText.size(), period).ec != std::errc() ||
        quota <= 0 || period <= 0) {
        return std::nullopt;  // "max", or v1's -1: no limit
    }
    // Rounded down but at least 1: "400000 100000" gives 4, "150000 100000" gives 1, and "50000
    // 100000" gives 0, raised to 1.
    return static_cast<unsigned>(std::max<long long>(quota / period, 1));
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the affinity mask cannot be read, one core is assumed.
    unsigned cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
    if (const auto limit = CgroupCores()) cores = std::min(cores, *limit);
    return std::max(cores, 1u);
}

unsigned ThreadsToUse() { return std::min(UsableCores(), kMostThreads); }

bool ACoreIsIdle() {
    double load = 0;
    // A load average that cannot be read counts as an idle core; otherwise a core is idle when the
    // one-minute load is below the usable cores less one half, as below 1.5 on 2 cores.
    return ::getloadavg(&load, 1) != 1 || load < UsableCores() - 0.5;
}

}  // namespace tamsel
