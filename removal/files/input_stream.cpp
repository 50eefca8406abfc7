/*
 * Opens a named input, or borrows standard input, and reads it as it arrives. Directories are
 * refused at opening. Read retries reads that a signal interrupted, and HasMoreNow asks poll with
 * no timeout whether reading would wait.
 */
#include "removal/files/input_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "removal/base/removal_error.h"

namespace tamsel {

bool IsRegularFile(const FileName& file) {
    struct stat info {};
    const int found = file.IsStandardStream() ? ::fstat(STDIN_FILENO, &info) : ::stat(file.path.c_str(), &info);
    return found == 0 && S_ISREG(info.st_mode);
}

InputStream::InputStream(const FileName& file) : subject_(Subject("input", file)) {
    RequirePath(file.path, "input");
    // Standard input is borrowed, so the destructor leaves it open.
    owned_ = !file.IsStandardStream();
    fd_ = owned_ ? ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    if (fd_ < 0) FailOn("Cannot open", subject_, errno);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) FailOn("Cannot read", subject_, errno);
    if (S_ISDIR(info.st_mode)) FailOn("Cannot read", subject_, EISDIR);
}

InputStream::~InputStream() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

std::size_t InputStream::Read(char* into, std::size_t most) {
    for (;;) {
        const ssize_t got = ::read(fd_, into, most);
        if (got >= 0) return static_cast<std::size_t>(got);
        // EINTR only means a signal came before any byte did, so the read is tried again.
        if (errno != EINTR) FailOn("Cannot read", subject_, errno);
    }
}

bool InputStream::HasMoreNow() const {
    pollfd ready{fd_, POLLIN, 0};
    // Nonzero covers readiness, a hang-up at the end, and also a failed poll (-1).
    return ::poll(&ready, 1, 0) != 0;
}

}  // namespace tamsel
