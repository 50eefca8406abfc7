// A whole run whose output write fails part-way, for real: the child's file
// size limit stops the write after its first mebibyte (with SIGXFSZ ignored,
// write() then fails with EFBIG).

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "removal/base/removal_error.h"
#include "removal/run/removal_run.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/recording_host.h"

namespace tamsel {
namespace {

using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

constexpr rlim_t kFileSizeLimit = 1 << 20;

// About 4 MB of distinct lines, so the output is as large as the input.
std::string DistinctLines() { return testing::DistinctLines(250'000, "line ", 10); }

struct WriteCase {
    const char* name;
    const char* output;  // in the test folder
};

TEST(FailingWrite, RunReportsItAndLeavesTheOldOutputWhole) {
    // Writing over the input is the case where a half-written output would
    // also lose the input.
    const std::vector<WriteCase> cases = {{"separate output", "out.txt"}, {"output is the input", "in.txt"}};
    const std::string input = DistinctLines();
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "in.txt", input);
        WriteFile(dir / "out.txt", "previous\r\n");
        const int outcome = testing::RunInChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{kFileSizeLimit, kFileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            RecordingHost host(dir / "in.txt", dir / c.output);
            LineStore store;
            std::string message = "no failure";
            try {
                RemoveDuplicates(store, host, {});
            } catch (const RemovalError& error) {
                message = error.what();
            }
            WriteFile(dir / "message", message);
            return 0;
        });
        ASSERT_EQ(outcome, 0) << "the child must end normally, not by SIGXFSZ or a crash";
        EXPECT_EQ(ReadFile(dir / "message"), "Cannot write output file \"" + (dir / c.output) + "\": File too large");
        EXPECT_EQ(ReadFile(dir / "in.txt"), input);
        EXPECT_EQ(ReadFile(dir / "out.txt"), "previous\r\n");
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.txt", "message", "out.txt"})) << "no temporary file left";
    }
}

}  // namespace
}  // namespace tamsel
