// A run killed with SIGKILL, which no program can catch: the output path must
// afterwards hold the complete old contents or the complete new ones, never a
// mix, and whatever the killed run left behind must not disturb the next run.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "removal/run/removal_run.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/recording_host.h"

namespace tamsel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

// Large enough that writing the output takes a while: about 12 MB of
// distinct lines, so the output equals the input.
std::string DistinctLines(const char* prefix) { return testing::DistinctLines(600'000, std::string(prefix) + " ", 12); }

class KilledRun : public ::testing::Test {
protected:
    KilledRun() : oldOutput(DistinctLines("old")), newOutput(DistinctLines("new")) {
        WriteFile(dir / "in.txt", newOutput);
        WriteFile(dir / "out.txt", oldOutput);
    }

    pid_t StartRun() {
        return testing::StartChild([this] {
            RecordingHost host(dir / "in.txt", dir / "out.txt");
            LineStore store;
            RemoveDuplicates(store, host, {});
            return 0;
        });
    }

    // Whether a file beside the output, other than the input and the output,
    // has received bytes: the new contents on their way.
    bool NewContentsAreBeingWritten() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename();
            std::error_code gone;
            if (name != "in.txt" && name != "out.txt" && entry.file_size(gone) > 0) return true;
        }
        return false;
    }

    void ExpectOldOrNewOutput() const {
        const std::string output = ReadFile(dir / "out.txt");
        EXPECT_TRUE(output == oldOutput || output == newOutput)
            << "the output holds " << output.size() << " bytes starting \"" << output.substr(0, 8) << "\"";
    }

    TempDir dir;
    const std::string oldOutput;
    const std::string newOutput;
};

TEST_F(KilledRun, KilledWhileWritingLeavesTheOldOutputAndTheNextRunWorks) {
    const pid_t run = StartRun();
    int status = 0;
    while (!NewContentsAreBeingWritten() && ::waitpid(run, &status, WNOHANG) == 0) std::this_thread::sleep_for(100us);
    ASSERT_EQ(::kill(run, SIGKILL), 0) << "the run ended before it was caught writing";
    ASSERT_EQ(testing::WaitForChild(run), 128 + SIGKILL);
    EXPECT_EQ(ReadFile(dir / "out.txt"), oldOutput);

    const std::vector<std::string> leftBehind = dir.Names();
    RecordingHost host(dir / "in.txt", dir / "out.txt");
    LineStore store;
    RemoveDuplicates(store, host, {});
    EXPECT_EQ(ReadFile(dir / "out.txt"), newOutput);
    EXPECT_EQ(dir.Names(), leftBehind) << "the next run leaves no file of its own behind";
}

// Kills runs at moments spread over a whole run: while reading, keeping,
// writing, syncing and renaming.
TEST_F(KilledRun, KilledAtAnyMomentLeavesTheOldOrTheNewOutputWhole) {
    const auto started = Clock::now();
    ASSERT_EQ(testing::WaitForChild(StartRun()), 0);
    const auto wholeRun = Clock::now() - started;
    ASSERT_EQ(ReadFile(dir / "out.txt"), newOutput);

    constexpr int kMoments = 10;
    for (int moment = 1; moment <= kMoments; ++moment) {
        SCOPED_TRACE("killed at " + std::to_string(moment) + "/" + std::to_string(kMoments) + " of a run");
        WriteFile(dir / "out.txt", oldOutput);
        const pid_t run = StartRun();
        std::this_thread::sleep_for(wholeRun * moment / kMoments);
        ::kill(run, SIGKILL);
        testing::WaitForChild(run);
        ExpectOldOrNewOutput();
    }
}

}  // namespace
}  // namespace tamsel
