// A streaming deduplicator that keeps only a 64-bit hash of each line seen,
// not the line: little memory, but two different lines whose hashes collide
// are taken for one. Lines end at LF; empty lines are dropped.
//
//   hash-only-dedup INPUT OUTPUT
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <unordered_set>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hash-only-dedup INPUT OUTPUT\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr) {
        std::perror("hash-only-dedup");
        return 1;
    }
    std::unordered_set<std::uint64_t> seen;
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = ::getline(&line, &capacity, in)) > 0) {
        std::size_t text = static_cast<std::size_t>(length);
        if (line[text - 1] == '\n') --text;
        if (text == 0) continue;
        if (seen.insert(std::hash<std::string_view>{}({line, text})).second) {
            std::fwrite(line, 1, text, out);
            std::fputc('\n', out);
        }
    }
    std::free(line);
    return std::fclose(out) == 0 ? 0 : 1;
}
