/*
 * Gives tests temporary folders and whole-file byte helpers. TempDir makes a unique folder under
 * the system temporary path and, when destroyed, restores folder permissions and deletes
 * everything inside. Its operator/ joins names by plain concatenation, so odd names pass through
 * unchanged. ReadFile and WriteFile move bytes in binary mode and throw std::runtime_error on
 * failure.
 */
#include "tests/support/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tamsel::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamsel-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, which is why it is given the string's own buffer.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Give back any permission a test took away, so everything can be removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored)) {
        // Only folders get 0700, because deleting entries needs write and search permission on
        // their folder; errors are ignored so the destructor never throws.
        if (entry.is_directory(ignored)) ::chmod(entry.path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    // Only file names are collected, without the folder path.
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string DistinctLines(int count, std::string_view prefix, int width) {
    std::string text;
    char number[32];
    for (int i = 0; i < count; ++i) {
        text.append(prefix);
        // snprintf returns the length it wrote: width 8 and i = 42 give "00000042\r\n", 10 bytes,
        // and width 0 adds no padding.
        text.append(number, static_cast<std::size_t>(std::snprintf(number, sizeof number, "%0*d\r\n", width, i)));
    }
    return text;
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a link whose target is missing still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace tamsel::testing
