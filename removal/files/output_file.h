// Replacing the output file safely, keeping it the file it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "removal/base/file_name.h"

namespace tamsel {

// Writes a file so that the old contents stay whole until the new ones are
// complete, and the file stays the file it was. The bytes go to a temporary
// file: beside the target when its folder allows a new name, otherwise in
// the run's temporary folder. Commit() then renames it over the target when
// that gives the same file in every way that matters (see MakeTwin) and the
// target is no mount point, or else copies it over the
// target in place, with the space reserved first so that a full disk fails
// before the old contents are touched. Destroyed without a commit, it removes
// the temporary file and the target is untouched.
//
// As a shell's `>` would: a target the user may not write is refused, one that
// is a symbolic link is written through the link (creating a missing file it
// points to; a link whose text names no file, as /proc/self/fd links may, is
// opened as the system follows it), and devices, pipes, terminals and
// standard output (also as /dev/stdout) are written straight
// through. Every failure throws RemovalError.
//
// Appended to, as a shell's `>>` would but whole or not at all, the new bytes
// go after the target's old ones, which stay as they are: the target is
// locked against other runs from the start, so that its old contents can be
// read meanwhile, and Commit() copies the new bytes past its old end, with
// the space reserved first; should that fail, the target is cut back to its
// old length.
class OutputFile {
public:
    enum class Placement { Replace, Append };

    // A temporary file that cannot be beside the target goes to
    // TemporaryFolder(temporaryFolder).
    explicit OutputFile(const FileName& file, std::string_view temporaryFolder = {},
                        Placement placement = Placement::Replace);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Buffered; large texts go straight through.
    void Write(std::string_view bytes);
    // Writes out what is buffered.
    void Flush();
    // Makes the new contents whole and ready to replace the target, which is
    // still untouched; what can fail before the replacement fails here.
    void Complete();
    // Replaces the target with the new contents (completing them first).
    // Signals wait while the target is overwritten in place.
    void Commit();

private:
    void CreateTemporary(bool besideAllowed);
    bool TryCreateTemporary(std::string pattern);
    void OpenForAppending();
    void PrepareInPlace();
    void ReleaseReserved() const noexcept;
    void OverwriteInPlace();
    void AppendInPlace();
    // Copies the new contents into the target from its byte `at`: 0, or an
    // error number.
    int CopyInto(std::uint64_t at);
    void Rename();
    void WriteAll(std::string_view bytes);
    void Forget() noexcept;
    void Discard() noexcept;
    [[noreturn]] void Fail(int error) const;

    std::string subject_;  // how messages name the output
    std::string target_;   // the file that ends up holding the output
    std::string temporaryFolder_;
    std::string temporary_;  // empty when writing straight through
    bool targetExists_ = false;
    bool besideTarget_ = false;  // the temporary file is in the target's folder
    bool completed_ = false;
    bool renames_ = false;  // decided by Complete()
    bool appends_ = false;
    std::uint64_t oldLength_ = 0;  // of a target appended to
    int fd_ = -1;
    bool ownsFd_ = true;
    int targetFd_ = -1;  // the target, open and locked for an overwrite in place
    blkcnt_t blocksBeforeReserving_ = 0;
    std::uint64_t length_ = 0;
    std::string buffer_;
};

// Removes the temporary file of the output being written, if there is one,
// leaving the target as it was. Async-signal-safe: a front end that ends on a
// signal calls it from its handler so that no partial copy stays behind.
void RemovePendingOutput() noexcept;

// Makes the signals that end a program and that it may catch (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM) call
// RemovePendingOutput() before they end it as they would have; one ignored at
// start (nohup, a background job) stays ignored. SIGPIPE and SIGXFSZ are
// ignored, so that writing to a closed pipe or past the file size limit
// fails with an error the run reports.
void RemovePendingOutputOnSignals();

}  // namespace tamsel
