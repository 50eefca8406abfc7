// Replacing the output file safely.
#pragma once

#include <string>
#include <string_view>

#include "removal/removal_error.h"

namespace tamsel {

// Writes a file so that the old contents stay whole until the new ones are
// complete: the bytes go to a fresh temporary file beside the target, which is
// synced and renamed over the target by Commit(). Destroyed without a commit,
// it removes the temporary file and the target is untouched. A target that is
// a symbolic link is written through the link; one that exists keeps its
// permission bits. Targets that cannot be replaced by renaming (devices,
// pipes, and "-" when `dash` makes it standard output) are written in place.
// Every failure throws RemovalError.
class OutputFile {
public:
    OutputFile(const std::string& path, DashMeans dash);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Buffered; large texts go straight through.
    void Write(std::string_view bytes);
    // Makes the new contents whole and ready to replace the target, which is
    // still untouched; what can fail before the replacement fails here.
    void Complete();
    // Replaces the target with the new contents (completing them first).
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
