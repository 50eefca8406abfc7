// Runs a piece of a test in a forked child, for what must not touch the test
// process itself: resource limits, another user, being killed.
#pragma once

#include <functional>

namespace tamsel::testing {

// The child's exit status (0..255), or 128 + the signal that ended it.
int RunInChild(const std::function<int()>& body);

// Gives up root in the calling (child) process for the nobody user; false
// when that is not possible.
bool BecomeNobody();

}  // namespace tamsel::testing
