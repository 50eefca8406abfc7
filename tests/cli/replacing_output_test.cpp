// Replacing an output through the built tamsel-cli, as root and as an
// ordinary user: the output stays the file it was (its inode where that
// matters, mode, owner, group, ACL and extended attributes), a file the user
// may not write is refused, no stray file is left, and signals and failures
// leave the old output whole.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace {

using tamsel::testing::ReadFile;
using tamsel::testing::StartProgram;
using tamsel::testing::TempDir;
using tamsel::testing::WaitForChild;
using tamsel::testing::WriteFile;

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string err;
};

// Runs tamsel-cli with `arguments`, its standard error caught in `scratch`;
// `inChild` runs just before the program starts.
Outcome RunCli(const std::vector<std::string>& arguments, const TempDir& scratch,
               const std::function<void()>& inChild = {}) {
    std::vector<std::string> argv{TAMSEL_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int err = ::open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int status = WaitForChild(StartProgram(argv, {.out = out, .err = err}, inChild));
    ::close(out);
    ::close(err);
    return {status, ReadFile(scratch / "stderr")};
}

// Files under /proc and /sys report size 0 and still hold text.
TEST(ReplacingOutput, InputThatReportsSizeZeroIsReadToTheEnd) {
    std::ifstream version("/proc/version");
    std::stringstream expected;
    expected << version.rdbuf();
    ASSERT_FALSE(expected.str().empty());
    TempDir dir;
    const Outcome outcome = RunCli({"--quiet", "--eol", "lf", "/proc/version", dir / "out"}, dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFile(dir / "out"), expected.str());
}

}  // namespace
