// Runs a piece of a test in a forked child, for what must not touch the test
// process itself: resource limits, another user, being killed.
#pragma once

#include <sys/types.h>

#include <functional>

namespace tamsel::testing {

// The child's exit status (0..255), or 128 + the signal that ended it.
int RunInChild(const std::function<int()>& body);

// RunInChild in two halves, for a test that acts while the child runs:
// StartChild returns at once, WaitForChild gives the child's status.
pid_t StartChild(const std::function<int()>& body);
int WaitForChild(pid_t child);

// Gives up root in the calling (child) process for the nobody user; false
// when that is not possible.
bool BecomeNobody();

}  // namespace tamsel::testing
