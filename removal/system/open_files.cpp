/*
 * Gives how many descriptors are still free under the open-file soft limit: it raises that limit
 * to the hard one when it may, then counts the entries of /proc/self/fd.
 */
#include "removal/system/open_files.h"

#include <sys/resource.h>

#include <filesystem>
#include <system_error>

namespace tamsel {

namespace {

std::uint64_t OpenNow() {
    std::error_code error;
    std::uint64_t open = 0;
    // An error stops the count where it is, and the count is 0 when the directory cannot be
    // opened.
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
        ++open;
    }
    return open;
}

}  // namespace

std::uint64_t FreeDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        const rlimit raised{limit.rlim_max, limit.rlim_max};
        // If raising fails, the old soft limit stays in force.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    const std::uint64_t open = OpenNow();
    return limit.rlim_cur > open ? limit.rlim_cur - open : 0;
}

}  // namespace tamsel
