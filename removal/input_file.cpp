/*
 * Reads an input whole into a Text, from a named file or from standard input, and creates a
 * missing input as an empty file. A regular file is read into a buffer reserved at the size fstat
 * gave, and never past that size. Other inputs, such as pipes, grow the buffer as they go. After
 * each read, onRead gets the new bytes and the expected total.
 */
#include "removal/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

namespace tamsel {

namespace {

constexpr std::size_t kFirstStreamRead = 1 << 16;

// Reads until end of file or until `text` holds `limit` bytes; grows `text`
// on the way when `grow` is set.
void ReadInto(Text& text, int fd, const std::string& subject, std::size_t limit, bool grow, const OnRead& onRead) {
    // onRead's total is the file's size for a regular file, or 0 for a stream, whose length is
    // unknown.
    const std::uint64_t total = grow ? 0 : limit;
    while (text.size() < limit) {
        if (text.size() == text.capacity()) {
            // A full buffer without growth means the regular file's size at fstat has been
            // reached. Bytes added to the file later are not read.
            if (!grow) return;
            // The buffer doubles from 64 KiB: 64 KiB, then 128 KiB, then 256 KiB, and so on.
            text.Reserve(std::max(kFirstStreamRead, text.capacity() * 2));
        }
        // The read is bounded by the buffer's free room and the limit. Each call also reads at
        // most kReadChunk bytes.
        const std::size_t room = std::min(text.capacity(), limit) - text.size();
        const ssize_t got = ::read(fd, text.data() + text.size(), std::min(room, kReadChunk));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) FailOn("Cannot read", subject, errno);
        if (got == 0) return;
        const std::size_t before = text.size();
        text.Resize(before + static_cast<std::size_t>(got));
        if (onRead) onRead(text.view().substr(before), total);
    }
}

}  // namespace

void CreateIfMissing(const std::string& path) {
    RequirePath(path, "input");
    // With O_EXCL the call creates the file only if it is absent. EEXIST means the file is already
    // there, which is fine. A new file gets 0666 less the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        FailOn("Cannot create", Subject("input", path, DashMeans::AFile), errno);
    }
}

Text ReadWholeFile(const std::string& path, DashMeans dash, const OnRead& onRead) {
    RequirePath(path, "input");
    const bool standardInput = IsStandardStream(path, dash);
    const std::string subject = Subject("input", path, dash);
    // Standard input is read but never closed, because the Closer owns only a descriptor this
    // function opened.
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FailOn("Cannot open", subject, errno);
    struct Closer {
        int fd;
        bool owned;
        ~Closer() {
            if (owned) ::close(fd);
        }
    } closer{fd, !standardInput};

    struct stat info {};
    if (::fstat(fd, &info) != 0) FailOn("Cannot read", subject, errno);
    // A directory is refused before any read, with EISDIR.
    if (S_ISDIR(info.st_mode)) FailOn("Cannot read", subject, EISDIR);
    Text text;
    try {
        if (S_ISREG(info.st_mode)) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            // The file's size at this moment sets both the reservation and the read limit.
            const auto size = static_cast<std::size_t>(info.st_size);
            text.Reserve(size);
            ReadInto(text, fd, subject, size, false, onRead);
        } else {
            ReadInto(text, fd, subject, SIZE_MAX, true, onRead);
        }
    } catch (const std::bad_alloc&) {
        // A failed Reserve or Resize is reported as a lack of memory for this input.
        FailForMemory("read", subject);
    }
    return text;
}

}  // namespace tamsel
