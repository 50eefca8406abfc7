#include "removal/files/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

#include "removal/files/scratch_file.h"

namespace tamsel {

namespace {

constexpr std::size_t kFirstStreamRead = 1 << 16;

// Reads until end of file, whatever size the file reports: files under /proc
// and /sys say 0 and still have contents. Room for the reported size and one
// byte more is made at once, so that the read finding the end needs no more;
// past that, `text` grows as for a stream, and `onRead` is told the length is
// unknown. Stops early, returning false, once `text` holds more than
// `keepUpTo` bytes.
bool ReadInto(Text& text, int fd, const std::string& subject, std::size_t reportedSize, std::uint64_t keepUpTo,
              const OnRead& onRead) {
    text.Reserve(reportedSize + 1);
    while (text.size() <= keepUpTo) {
        if (text.size() == text.capacity()) text.Reserve(std::max(kFirstStreamRead, text.capacity() * 2));
        const std::size_t room = text.capacity() - text.size();
        const ssize_t got = ::read(fd, text.data() + text.size(), std::min(room, kReadChunk));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) FailOn("Cannot read", subject, errno);
        if (got == 0) return true;
        const std::size_t before = text.size();
        text.Resize(before + static_cast<std::size_t>(got));
        if (onRead) onRead(text.view().substr(before), text.size() <= reportedSize ? reportedSize : 0);
    }
    return false;
}

// Moves the bytes read so far into a temporary file, copies the rest of the
// stream after them and maps the whole.
Text SpoolAndMap(Text read, int fd, const std::string& subject, const std::string& folder, const OnRead& onRead) {
    ScratchFile spool(folder);
    spool.Append(read.view());
    read = Text();
    std::string buffer(kReadChunk, '\0');
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) FailOn("Cannot read", subject, errno);
        if (got == 0) break;
        const std::string_view arrived(buffer.data(), static_cast<std::size_t>(got));
        spool.Append(arrived);
        if (onRead) onRead(arrived, 0);
    }
    return spool.Map();
}

// Maps a regular file of `size` bytes read-only, or gives an empty text when
// it cannot be mapped (the caller reads it instead). Touches the pages a step
// at a time, so that `onRead` hears of each step as if it had been read.
Text MapWhole(int fd, std::size_t size, const OnRead& onRead) {
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) return Text();
    ::madvise(address, size, MADV_SEQUENTIAL);
    Text text = Text::Mapping(address, size);
    const std::string_view whole = text.view();
    for (std::size_t done = 0; done < size; done += kReadChunk) {
        const std::string_view step = whole.substr(done, kReadChunk);
        if (onRead) onRead(step, size);
    }
    return text;
}

}  // namespace

void CreateIfMissing(const std::string& path) {
    RequirePath(path, "input");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        FailOn("Cannot create", Subject("input", path, DashMeans::AFile), errno);
    }
}

bool InMemory(std::string_view bytes) {
    if (bytes.empty()) return true;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data()) / page * page;
    const std::uintptr_t length = reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size() - start;
    std::vector<unsigned char> resident((length + page - 1) / page);
    // Where the system cannot tell, reading is no slower than asking.
    if (::mincore(reinterpret_cast<void*>(start), length, resident.data()) != 0) return true;
    return std::all_of(resident.begin(), resident.end(), [](unsigned char page) { return (page & 1) != 0; });
}

void BringIntoMemory(std::string_view bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const volatile char* const read = bytes.data();  // each byte read, though never used
    for (std::size_t at = 0; at < bytes.size(); at += page) static_cast<void>(read[at]);
}

Text ReadWholeFile(const std::string& path, DashMeans dash, const OnRead& onRead, const StreamSpool& spool) {
    RequirePath(path, "input");
    const bool standardInput = IsStandardStream(path, dash);
    const std::string subject = Subject("input", path, dash);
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
    if (S_ISDIR(info.st_mode)) FailOn("Cannot read", subject, EISDIR);
    Text text;
    try {
        std::size_t reportedSize = 0;
        if (S_ISREG(info.st_mode)) {
            reportedSize = static_cast<std::size_t>(info.st_size);
            if (reportedSize > 0) text = MapWhole(fd, reportedSize, onRead);
            if (text.mapped()) return text;
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        if (!ReadInto(text, fd, subject, reportedSize, spool.keepInMemoryUpTo, onRead)) {
            return SpoolAndMap(std::move(text), fd, subject, spool.folder, onRead);
        }
    } catch (const std::bad_alloc&) {
        FailForMemory("read", subject);
    }
    return text;
}

}  // namespace tamsel
