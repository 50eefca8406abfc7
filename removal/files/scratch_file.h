// Temporary files for data that does not fit in memory. A scratch file never
// has a name in its folder (or only for the instant between creating and
// unlinking it, with signals held off), so however the program ends, even
// killed outright, nothing stays behind: the system frees it on close.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "removal/base/text.h"

namespace tamsel {

class ScratchFile {
public:
    // Throws RemovalError when no file can be made in `folder`.
    explicit ScratchFile(const std::string& folder);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Adds `bytes` at the end; throws RemovalError (a full disk, say).
    void Append(std::string_view bytes);
    // Reads up to `size` bytes from `offset`; fewer only at the end. Throws
    // RemovalError.
    std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size) const;
    // The whole file, mapped read-only (empty when the file is); it stays
    // readable after the file is closed. Throws RemovalError.
    Text Map() const;
    std::uint64_t size() const { return size_; }
    int fd() const { return fd_; }

private:
    [[noreturn]] void Fail(const char* verb, int error) const;

    std::string folder_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace tamsel
