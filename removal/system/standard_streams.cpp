#include "removal/system/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tamsel {

namespace {

// Opening takes the lowest free number, which is `fd` once those below it
// are open or held.
bool HoldIfClosed(int fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    static_cast<void>(::open("/dev/null", O_RDWR));
    return true;
}

}  // namespace

ClosedStreams HoldClosedStandardStreams() {
    ClosedStreams closed;
    closed.input = HoldIfClosed(STDIN_FILENO);
    closed.output = HoldIfClosed(STDOUT_FILENO);
    closed.error = HoldIfClosed(STDERR_FILENO);
    return closed;
}

}  // namespace tamsel
