/*
 * Runs test code or an external program in a forked child and returns its exit status. RunInChild
 * simply starts a child and waits for it, while StartProgram first redirects the standard
 * descriptors and then calls execv. Children end through _Exit, so none of the test process's
 * copied state is torn down in them.
 */
#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

namespace tamsel::testing {

int RunInChild(const std::function<int()>& body) { return WaitForChild(StartChild(body)); }

pid_t StartChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 99;
        try {
            // A std::exception thrown by body ends the child with status 98.
            code = body();
        } catch (const std::exception&) {
            code = 98;
        }
        // _Exit skips destructors, so a child's copy of a TempDir never removes the parent's
        // folder.
        std::_Exit(code);
    }
    return child;
}

int WaitForChild(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by SIGKILL (9) reports 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t StartProgram(const std::vector<std::string>& argv, StandardStreams streams,
                   const std::function<void()>& inChild) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int wanted[] = {streams.in, streams.out, streams.err};
        for (int fd = 0; fd < 3; ++fd) {
            // Index 0, 1 and 2 are standard input, output and error; a failed dup2 ends the child
            // with 126.
            if (wanted[fd] >= 0 && ::dup2(wanted[fd], fd) < 0) std::_Exit(126);
        }
        if (inChild) inChild();
        ::execv(arguments[0], arguments.data());
        std::_Exit(127);
    }
    return child;
}

bool BecomeNobody() {
    constexpr uid_t kNobody = 65534;
    // The group is changed first, because after setuid the process can no longer change its group.
    return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

}  // namespace tamsel::testing
