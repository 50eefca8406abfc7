// The plain way to remove repeated lines in C++, as a yardstick: read the
// whole file into a string, remember the lines seen in a
// std::unordered_set<std::string_view>, write each new line with its own
// stream write. Empty lines are dropped.
//
//   plain-dedup crlf|lf INPUT OUTPUT
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: plain-dedup crlf|lf INPUT OUTPUT\n";
        return 2;
    }
    const std::string_view eol = std::string_view(argv[1]) == "lf" ? "\n" : "\r\n";
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << argv[2] << "\n";
        return 1;
    }
    in.seekg(0, std::ios::end);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));

    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    std::unordered_set<std::string_view> seen;
    const std::string_view all = text;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find(eol, start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(start, end - start);
        if (!line.empty() && seen.insert(line).second) out << line << eol;
        start = end + eol.size();
    }
    return out.flush() ? 0 : 1;
}
