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

// Runs tamsel-cli with `arguments`, its standard output on `out` and its
// standard error caught in `scratch`; `inChild` runs just before the program
// starts.
Outcome RunCli(const std::vector<std::string>& arguments, const TempDir& scratch, const char* out = "/dev/null",
               const std::function<void()>& inChild = {}) {
    std::vector<std::string> argv{TAMSEL_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int errFd = ::open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int outFd = ::open(out, O_WRONLY | O_CLOEXEC);
    const int status = WaitForChild(StartProgram(argv, {.out = outFd, .err = errFd}, inChild));
    ::close(outFd);
    ::close(errFd);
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

// The counts are printed before the output is replaced: a failure to print
// them fails the run and leaves the old output.
TEST(ReplacingOutput, CountsThatCannotBePrintedLeaveTheOldOutput) {
    TempDir dir, scratch;
    WriteFile(dir / "in", "a\r\na\r\n");
    WriteFile(dir / "out", "old\r\n");
    const Outcome outcome = RunCli({dir / "in", dir / "out"}, scratch, "/dev/full");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tamsel-cli: Cannot print the counts: No space left on device\n");
    EXPECT_EQ(ReadFile(dir / "out"), "old\r\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "out"}));
}

}  // namespace
