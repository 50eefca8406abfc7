// Reading a whole file and replacing a file safely.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "removal/text.h"

namespace tamsel {

// Creates `path` empty when nothing exists there; leaves an existing file alone.
void CreateIfMissing(const std::string& path);

// Bytes read so far and the size of the file (0 for a stream).
using ReadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads the whole file at `path`, or standard input for "-" when
// `dashIsStandardStream` is set, telling `progress` after every few MiB.
// Throws RemovalError.
Text ReadWholeFile(const std::string& path, bool dashIsStandardStream, const ReadProgress& progress = {});

// Writes a file so that the old contents stay whole until the new ones are
// complete: the bytes go to a fresh temporary file beside the target, which is
// synced and renamed over the target by Commit(). Destroyed without a commit,
// it removes the temporary file and the target is untouched. A target that is
// a symbolic link is written through the link; one that exists keeps its
// permission bits. Targets that cannot be replaced by renaming (devices,
// pipes, and "-" for standard output when `dashIsStandardStream` is set) are
// written in place. Every failure throws RemovalError.
class OutputFile {
public:
    OutputFile(const std::string& path, bool dashIsStandardStream);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Buffered; large texts go straight through.
    void Write(std::string_view bytes);
    void Commit();

private:
    void Flush();
    void WriteAll(std::string_view bytes);
    void CreateTemporary(std::string pattern);
    void Forget();
    [[noreturn]] void Fail(int error) const;

    std::string subject_;    // how messages name the output
    std::string target_;     // the file that ends up holding the output
    std::string temporary_;  // empty when writing in place
    int fd_ = -1;
    bool ownsFd_ = true;
    std::string buffer_;
};

// Removes the temporary file of the output being written, if there is one,
// leaving the target as it was. Async-signal-safe: a front end that ends on a
// signal calls it from its handler so that no partial copy stays behind.
void RemovePendingOutput() noexcept;

// Makes SIGINT, SIGTERM and SIGHUP (Ctrl-C, a kill, a closed terminal or
// session) call RemovePendingOutput() before they end the program as they
// would have.
void RemovePendingOutputOnSignals();

}  // namespace tamsel
