/*
 * Turns the text of /proc/self/cgroup into the cgroup folders to read limits from: each line is
 * split into its controllers and its path, and the process's folder and each folder above it are
 * listed under every place that hierarchy may be mounted.
 */
#include "removal/system/cgroup.h"

#include <fstream>
#include <sstream>

namespace tamsel {

namespace {

// Whether `controllers` ("cpu,cpuacct") names `controller`.
bool Names(std::string_view controllers, std::string_view controller) {
    for (;;) {
        const std::size_t comma = controllers.find(',');
        // Each comma-separated name is compared whole, so "cpu" matches "cpu,cpuacct" but not
        // "cpuacct".
        if (controllers.substr(0, comma) == controller) return true;
        if (comma == std::string_view::npos) return false;
        controllers.remove_prefix(comma + 1);
    }
}

// `base` + `path` and the folders above it, up to `base` itself.
void AddWithFoldersAbove(std::vector<CgroupFolder>& folders, const std::string& base, std::string path, bool v2) {
    for (;;) {
        folders.push_back({base + path, v2});
        if (path.empty() || path == "/") return;
        // Cuts off the last part: "/a/b" becomes "/a", then "", which lists `base` itself and
        // stops.
        path.resize(path.find_last_of('/'));
    }
}

}  // namespace

std::vector<CgroupFolder> CgroupFolders(std::string_view procSelfCgroup, const std::string& root,
                                        std::string_view v1Controller) {
    // Lines are "ID:CONTROLLERS:PATH"; v2 has the one line "0::PATH".
    std::vector<CgroupFolder> folders;
    while (!procSelfCgroup.empty()) {
        const std::size_t newline = procSelfCgroup.find('\n');
        const std::string_view line = procSelfCgroup.substr(0, newline);
        procSelfCgroup.remove_prefix(newline == std::string_view::npos ? procSelfCgroup.size() : newline + 1);
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        // A line with fewer than two colons is skipped.
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        // Empty controllers mark the v2 line, which is tried both at root and at root/unified.
        if (controllers.empty()) {
            AddWithFoldersAbove(folders, root, path, true);
            AddWithFoldersAbove(folders, root + "/unified", path, true);
        } else if (Names(controllers, v1Controller)) {
            AddWithFoldersAbove(folders, root + "/" + std::string(v1Controller), path, false);
        }
    }
    return folders;
}

std::string ReadSmallFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream contents;
    // A file that cannot be opened gives no characters, so the result is empty.
    contents << file.rdbuf();
    return contents.str();
}

}  // namespace tamsel
