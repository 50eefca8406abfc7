// Runs a piece of a test, or a built program, in a forked child: for what
// must not touch the test process itself (resource limits, another user,
// being killed) and for the programs as a user starts them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tamsel::testing {

// The child's exit status (0..255), or 128 + the signal that ended it.
int RunInChild(const std::function<int()>& body);

// RunInChild in two halves, for a test that acts while the child runs:
// StartChild returns at once, WaitForChild gives the child's status.
pid_t StartChild(const std::function<int()>& body);
int WaitForChild(pid_t child);

// The descriptors a started program gets as its standard input, output and
// error; -1 leaves the test's own.
struct StandardStreams {
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts the program `argv[0]` with `argv` in a child and returns at once;
// `inChild` runs in the child just before the program starts (to set a
// limit or a signal's disposition). WaitForChild gives its status; 126 and
// 127 mean the streams could not be set up or the program not started.
pid_t StartProgram(const std::vector<std::string>& argv, StandardStreams streams = {},
                   const std::function<void()>& inChild = {});

// Gives up root in the calling (child) process for the nobody user; false
// when that is not possible.
bool BecomeNobody();

}  // namespace tamsel::testing
