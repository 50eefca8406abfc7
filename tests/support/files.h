// Files for tests: a fresh folder for one test, removed with everything in it
// afterwards, and small helpers to write, read and make file contents.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsel::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const;

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
bool Exists(const std::string& path);

// `count` distinct lines, each `prefix` and its number (zero-padded to
// `width` digits) followed by CR LF.
std::string DistinctLines(int count, std::string_view prefix = "", int width = 0);

}  // namespace tamsel::testing
