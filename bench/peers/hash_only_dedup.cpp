// A deduplicator built the way the fastest hash-only tools are: each line's
// 64-bit XXH3 hash, not the line, goes into a flat open-addressing table
// (linear probing, a power of two in size, grown at half full), so it takes
// little memory and never compares two lines, but two different lines whose
// hashes collide are taken for one. The input is read a MiB at a time and
// split with memchr; kept lines gather in a MiB buffer written with one
// write() whenever it fills. Lines end at LF; empty lines are dropped.
//
//   hash-only-dedup INPUT OUTPUT
#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

class HashSet {
public:
    // Whether `hash` was not there before.
    bool Insert(std::uint64_t hash) {
        if (hash == 0) hash = 1;  // 0 marks an empty slot
        if (2 * (count_ + 1) > slots_.size()) Grow();
        if (!Place(slots_, hash)) return false;
        ++count_;
        return true;
    }

private:
    static bool Place(std::vector<std::uint64_t>& slots, std::uint64_t hash) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            if (slots[at] == hash) return false;
            if (slots[at] == 0) {
                slots[at] = hash;
                return true;
            }
        }
    }
    void Grow() {
        std::vector<std::uint64_t> grown(slots_.empty() ? 1 << 16 : slots_.size() * 2);
        for (const std::uint64_t hash : slots_) {
            if (hash != 0) Place(grown, hash);
        }
        slots_.swap(grown);
    }

    std::vector<std::uint64_t> slots_;
    std::size_t count_ = 0;
};

class Output {
public:
    explicit Output(int fd) : fd_(fd) { buffer_.reserve(kChunk); }
    void Line(std::string_view line) {
        if (buffer_.size() + line.size() + 1 > kChunk) Flush();
        buffer_.append(line);
        buffer_.push_back('\n');
    }
    bool Flush() {
        for (std::string_view left = buffer_; !left.empty();) {
            const ssize_t written = ::write(fd_, left.data(), left.size());
            if (written <= 0) return false;
            left.remove_prefix(static_cast<std::size_t>(written));
        }
        buffer_.clear();
        return true;
    }

private:
    int fd_;
    std::string buffer_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hash-only-dedup INPUT OUTPUT\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY);
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0) {
        std::perror("hash-only-dedup");
        return 1;
    }
    HashSet seen;
    Output output(out);
    std::string chunk(kChunk, '\0');
    std::size_t held = 0;  // bytes of a line begun in the chunk before
    const auto keep = [&](std::string_view line) {
        if (!line.empty() && seen.Insert(XXH3_64bits(line.data(), line.size()))) output.Line(line);
    };
    for (;;) {
        if (held == chunk.size()) chunk.resize(chunk.size() * 2);  // a line longer than the chunk
        const ssize_t got = ::read(in, chunk.data() + held, chunk.size() - held);
        if (got < 0) {
            std::perror("hash-only-dedup");
            return 1;
        }
        if (got == 0) break;
        const char* start = chunk.data();
        const char* const end = chunk.data() + held + got;
        while (const void* lf = std::memchr(start, '\n', static_cast<std::size_t>(end - start))) {
            const char* const lineEnd = static_cast<const char*>(lf);
            keep({start, static_cast<std::size_t>(lineEnd - start)});
            start = lineEnd + 1;
        }
        held = static_cast<std::size_t>(end - start);
        std::memmove(chunk.data(), start, held);
    }
    keep({chunk.data(), held});
    return output.Flush() && ::close(out) == 0 ? 0 : 1;
}
