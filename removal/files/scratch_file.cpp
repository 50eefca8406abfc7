/*
 * Makes a file in a folder that has no name there: O_TMPFILE when the file system supports it, or
 * else a named file that is unlinked at once. size_ is the only record of where the file ends.
 * Append writes at that offset with pwrite and moves it on, and Map maps exactly that many bytes.
 * ReadAt uses pread, so reads and writes never share or move a file offset. Every failure goes
 * through Fail, which names the folder.
 */
#include "removal/files/scratch_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "removal/base/removal_error.h"
#include "removal/system/signals.h"

namespace tamsel {

namespace {

// A named file in `folder`, unlinked at once, for file systems without
// O_TMPFILE. Signals wait meanwhile, so that none ends the program while the
// name exists.
int CreateUnlinked(const std::string& folder) {
    std::string pattern = folder + "/.tamsel-scratch-XXXXXX";
    const SignalsHeld held;
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
        // errno is saved around the unlink, so a caller that checks errno never sees what unlink
        // left there.
        const int error = errno;
        ::unlink(pattern.c_str());
        errno = error;
    }
    return fd;
}

}  // namespace

ScratchFile::ScratchFile(const std::string& folder) : folder_(folder) {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only these three errors fall back to a named file. Others, such as EACCES or ENOENT, are
    // reported as they are.
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) fd_ = CreateUnlinked(folder);
    if (fd_ < 0) Fail("Cannot create", errno);
}

ScratchFile::~ScratchFile() { ::close(fd_); }

void ScratchFile::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        // Each call writes at most 1 GiB. A short write loops for the rest, and EINTR retries the
        // same call.
        const ssize_t written =
            ::pwrite(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 30), static_cast<off_t>(size_));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) Fail("Cannot write", errno);
        bytes.remove_prefix(static_cast<std::size_t>(written));
        size_ += static_cast<std::uint64_t>(written);
    }
}

std::size_t ScratchFile::ReadAt(std::uint64_t offset, char* into, std::size_t size) const {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read = ::pread(fd_, into + got, size - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) Fail("Cannot read", errno);
        // A read of zero bytes means end of file, so ReadAt returns fewer than `size` bytes only
        // there.
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
    }
    return got;
}

Text ScratchFile::Map() const {
    // An empty file gives an empty Text and no mapping, since mmap refuses a length of zero.
    if (size_ == 0) return Text();
    void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (address == MAP_FAILED) Fail("Cannot read", errno);
    ::madvise(address, size_, MADV_SEQUENTIAL);
    return Text::Mapping(address, size_);
}

void ScratchFile::Fail(const char* verb, int error) const { FailOn(verb, ScratchSubject(folder_), error); }

}  // namespace tamsel
