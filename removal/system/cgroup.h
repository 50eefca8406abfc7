// The control groups whose limits hold for this process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

// A folder of a cgroup hierarchy whose limits hold for this process.
struct CgroupFolder {
    std::string path;
    bool v2;  // else a folder of a v1 controller's hierarchy
};

// The folders under `root` (/sys/fs/cgroup) whose limits hold for a process
// with `procSelfCgroup` (the text of /proc/self/cgroup): under cgroup v2
// ("0::PATH") its own folder and each folder above it, also as mounted under
// root/unified on hybrid systems; under v1 the same in the hierarchy of
// `v1Controller` (mounted at root/CONTROLLER, whichever controllers share
// it). A limit set on any of them binds, so the tightest one holds. Folders
// that do not exist, as the upper ones in a container, are listed all the
// same: their files cannot be read.
std::vector<CgroupFolder> CgroupFolders(std::string_view procSelfCgroup, const std::string& root,
                                        std::string_view v1Controller);

// The contents of a small file such as a cgroup's; empty when it cannot be
// read.
std::string ReadSmallFile(const std::string& path);

}  // namespace tamsel
