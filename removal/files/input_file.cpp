#include "removal/files/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "removal/base/removal_error.h"
#include "removal/base/sizes.h"
#include "removal/files/scratch_file.h"

namespace tamsel {

namespace {

constexpr std::size_t kFirstStreamRead = 64 * kKiB;

// An open input, read as its kind of file allows, telling `onRead` of each
// step.
class Reading {
public:
    Reading(int fd, std::string subject, const OnRead& onRead)
        : fd_(fd), subject_(std::move(subject)), onRead_(onRead) {}

    // Maps a regular file of `size` bytes read-only, or gives an empty text
    // when it cannot be mapped (it is then read instead). Touches the pages a
    // step at a time, so that onRead hears of each step as if it had been
    // read.
    Text MapWhole(std::size_t size) const {
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
        if (address == MAP_FAILED) return Text();
        if (!GuardMapping(address, size)) {
            ::munmap(address, size);
            return Text();
        }
        ::madvise(address, size, MADV_SEQUENTIAL);
        Text text = Text::Mapping(address, size, UnguardMapping);
        const std::string_view whole = text.view();
        for (std::size_t done = 0; done < size; done += kReadChunk) Tell(whole.substr(done, kReadChunk), size);
        return text;
    }

    // Reads until end of file, whatever size the file reports: files under
    // /proc and /sys say 0 and still have contents. Room for the reported
    // size and one byte more is made at once, so that the read finding the
    // end needs no more; past that, `text` grows as for a stream, and onRead
    // is told the length is unknown. Stops early, returning false, once
    // `text` holds more than `keepUpTo` bytes.
    bool ReadInto(Text& text, std::size_t reportedSize, std::uint64_t keepUpTo) const {
        text.Reserve(reportedSize + 1);
        while (text.size() <= keepUpTo) {
            if (text.size() == text.capacity()) text.Reserve(std::max(kFirstStreamRead, text.capacity() * 2));
            const std::size_t room = text.capacity() - text.size();
            const std::size_t got = Read(text.data() + text.size(), std::min(room, kReadChunk));
            if (got == 0) return true;
            const std::size_t before = text.size();
            text.Resize(before + got);
            Tell(text.view().substr(before), text.size() <= reportedSize ? reportedSize : 0);
        }
        return false;
    }

    // Moves the bytes read so far into a temporary file in `folder`, copies
    // the rest of the stream after them and maps the whole.
    Text SpoolAndMap(Text read, const std::string& folder) const {
        ScratchFile spool(folder);
        spool.Append(read.view());
        read = Text();
        std::string buffer(kReadChunk, '\0');
        while (const std::size_t got = Read(buffer.data(), buffer.size())) {
            const std::string_view arrived(buffer.data(), got);
            spool.Append(arrived);
            Tell(arrived, 0);
        }
        return spool.Map();
    }

private:
    std::size_t Read(char* into, std::size_t most) const {
        for (;;) {
            const ssize_t got = ::read(fd_, into, most);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) FailOn("Cannot read", subject_, errno);
        }
    }
    void Tell(std::string_view arrived, std::uint64_t total) const {
        if (onRead_) onRead_(arrived, total);
    }

    const int fd_;
    const std::string subject_;
    const OnRead& onRead_;
};

}  // namespace

void CreateIfMissing(const std::string& path) {
    RequirePath(path, "input");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        FailOn("Cannot create", Subject("input", {path}), errno);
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

Text ReadWholeFile(const FileName& file, const OnRead& onRead, const StreamSpool& spool, InputWatch* watch,
                   const char* kind) {
    RequirePath(file.path, kind);
    const bool standardInput = file.IsStandardStream();
    const std::string subject = Subject(kind, file);
    const int fd = standardInput ? STDIN_FILENO : ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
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
    if (watch != nullptr && S_ISREG(info.st_mode)) *watch = InputWatch(fd, subject);
    const Reading reading(fd, subject, onRead);
    Text text;
    try {
        std::size_t reportedSize = 0;
        if (S_ISREG(info.st_mode)) {
            reportedSize = static_cast<std::size_t>(info.st_size);
            if (reportedSize > 0) text = reading.MapWhole(reportedSize);
            if (text.mapped()) return text;
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        if (!reading.ReadInto(text, reportedSize, spool.keepInMemoryUpTo)) {
            return reading.SpoolAndMap(std::move(text), spool.folder);
        }
    } catch (const std::bad_alloc&) {
        FailForMemory("read", subject);
    }
    return text;
}

}  // namespace tamsel
