// Runs whose distinct lines do not fit the memory budget: the kept lines are
// found with temporary files, and everything the run reports and writes is
// what a run in memory gives. Failures on the way leave the output as it was
// and nothing behind.
#include <sys/mount.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "removal/base/line_ends.h"
#include "removal/base/removal_error.h"
#include "removal/run/removal_run.h"
#include "removal/store/offering.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/folder_run.h"

namespace tamsel {
namespace {

using testing::FolderRun;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// 6,000 lines: 4,000 distinct ones, then repeats of every third, a blank
// line now and then, and a CR that is not part of a line end.
std::string MixedLines(std::string_view lineEnd) {
    std::string text;
    for (int i = 0; i < 6000; ++i) {
        const int number = i < 4000 ? i : (i * 3) % 4000;
        text += i % 97 == 0 ? "" : "line " + std::to_string(number) + (number % 10 == 0 ? "\r" : "");
        text += lineEnd;
    }
    return text + "no line end";
}

// Less than the input's 70 KiB or so: the run goes to temporary files at
// once, in several partitions.
constexpr std::uint64_t kSmallBudget = 40 << 10;

RunOptions Spilling(const TempDir& scratch, LineEndChoice lineEnd, std::uint64_t budget = kSmallBudget) {
    return {.lineEnd = lineEnd, .memoryBudget = budget, .temporaryFolder = scratch.path()};
}

// Within a stage, progress never goes back.
void ExpectRising(const std::vector<testing::RecordingHost::Report>& reports) {
    for (std::size_t i = 1; i < reports.size(); ++i) {
        if (reports[i].stage != reports[i - 1].stage) continue;
        EXPECT_GE(reports[i].done, reports[i - 1].done) << "report " << i;
        EXPECT_LE(reports[i].done, reports[i].total) << "report " << i;
    }
}

TEST(BeyondMemory, GivesWhatARunInMemoryGives) {
    struct Case {
        const char* name;
        std::string input;
        LineEndChoice lineEnd;
        std::uint64_t budget = kSmallBudget;
        std::optional<OfferingPlan> offering = std::nullopt;
        bool attending = false;
    };
    const std::vector<Case> cases = {
        {"CR LF", MixedLines("\r\n"), LineEndChoice::CrLf},
        {"LF", MixedLines("\n"), LineEndChoice::Lf},
        {"the first line end decides", MixedLines("\n"), LineEndChoice::FirstInText},
        {"a file that ends with a blank line", MixedLines("\r\n") + "\r\n\r\n", LineEndChoice::CrLf},
        // The input is partitioned in two halves cut at a line end: here the
        // only one in the second half is the last byte pair.
        {"a second half of one line and its line end", MixedLines("\r\n") + std::string(80 << 10, 'x') + "\r\n",
         LineEndChoice::CrLf},
        // The store keeps some 900 lines in memory, then hands over.
        {"handed over part-way", MixedLines("\r\n"), LineEndChoice::CrLf, 100 << 10, OfferingPlan{1, 4096}},
        // The same with another thread running ahead of slow yields.
        {"handed over part-way, attending", MixedLines("\r\n"), LineEndChoice::CrLf, 100 << 10, OfferingPlan{1, 4096},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderRun inMemory(c.input);
        inMemory.Run({.lineEnd = c.lineEnd});
        TempDir scratch;
        FolderRun spilled(c.input);
        spilled.host.attending = c.attending;
        if (c.attending) spilled.host.onYield = [] { std::this_thread::sleep_for(std::chrono::microseconds(10)); };
        RunOptions options = Spilling(scratch, c.lineEnd, c.budget);
        options.offering = c.offering;
        spilled.Run(options);

        EXPECT_EQ(spilled.Output(), inMemory.Output());
        EXPECT_EQ(spilled.host.counts, inMemory.host.counts);
        EXPECT_EQ(spilled.host.calls, inMemory.host.calls) << "the same yields, one per kept line";
        EXPECT_EQ(spilled.store.Top(), 0u) << "the store let go of its lines";
        ExpectRising(spilled.host.progress);
        EXPECT_TRUE(scratch.Names().empty());
        EXPECT_EQ(spilled.dir.Names(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

// A failure while the output is written, after the partitions are done; a
// host that abandons the run while the partitions are searched; a folder for
// temporary files that does not exist.
TEST(BeyondMemory, FailuresLeaveTheOutputAsItWasAndNothingBehind) {
    const std::string input = MixedLines("\r\n");
    {
        SCOPED_TRACE("the output outgrows the file size limit");
        TempDir scratch;
        FolderRun run(input);
        WriteFile(run.dir / "out.txt", "previous\r\n");
        const int outcome = testing::RunInChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{24 << 10, 24 << 10};  // above each partition, below the output
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                run.Run(Spilling(scratch, LineEndChoice::CrLf));
            } catch (const RemovalError& error) {
                WriteFile(run.dir / "message", error.what());
            }
            return 0;
        });
        ASSERT_EQ(outcome, 0);
        EXPECT_EQ(ReadFile(run.dir / "message"),
                  "Cannot write output file \"" + (run.dir / "out.txt") + "\": File too large");
        EXPECT_EQ(ReadFile(run.dir / "out.txt"), "previous\r\n");
        EXPECT_EQ(run.dir.Names(), (std::vector<std::string>{"in.txt", "message", "out.txt"}));
        EXPECT_TRUE(scratch.Names().empty());
    }
    {
        SCOPED_TRACE("the host abandons the run while partitions are searched");
        TempDir scratch;
        FolderRun run(input);
        WriteFile(run.dir / "out.txt", "previous\r\n");
        int yields = 0;
        run.host.onYield = [&] {
            if (++yields == 2000) throw std::runtime_error("window closed");
        };
        EXPECT_THROW(run.Run(Spilling(scratch, LineEndChoice::CrLf)), std::runtime_error);
        EXPECT_EQ(ReadFile(run.dir / "out.txt"), "previous\r\n");
        EXPECT_TRUE(scratch.Names().empty());
    }
    {
        SCOPED_TRACE("no folder for temporary files");
        TempDir scratch;
        FolderRun run(input);
        RunOptions options = Spilling(scratch, LineEndChoice::CrLf);
        const std::string missing = scratch / "missing";
        options.temporaryFolder = missing;
        try {
            run.Run(options);
            ADD_FAILURE() << "no error";
        } catch (const RemovalError& error) {
            EXPECT_STREQ(
                error.what(),
                ("Cannot create temporary file in folder \"" + missing + "\": No such file or directory").c_str());
        }
        EXPECT_FALSE(testing::Exists(run.dir / "out.txt"));
    }
}

// A budget so small that the partitions wanted (256, in three sets) would
// take far more files than a limit of 48 open files allows: fewer are made,
// and the output is the same.
TEST(BeyondMemory, PartitionsFitTheLimitOnOpenFiles) {
    const std::string input = MixedLines("\n");
    TempDir scratch;
    FolderRun inMemory(input), limited(input);
    inMemory.Run({.lineEnd = LineEndChoice::Lf});
    const int outcome = testing::RunInChild([&] {
        const rlimit few{48, 48};
        ::setrlimit(RLIMIT_NOFILE, &few);
        try {
            limited.Run(Spilling(scratch, LineEndChoice::Lf, 4 << 10));
        } catch (const RemovalError& error) {
            WriteFile(limited.dir / "message", error.what());
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(outcome, 0) << (testing::Exists(limited.dir / "message") ? ReadFile(limited.dir / "message") : "");
    EXPECT_EQ(limited.Output(), inMemory.Output());
    EXPECT_TRUE(scratch.Names().empty());
}

TEST(BeyondMemory, AFullTemporaryFolderIsAClearError) {
    TempDir scratch;
    if (::mount("tamsel-test", scratch.path().c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (not root?)";
    }
    struct Unmount {
        const std::string& path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{scratch.path()};
    FolderRun run(MixedLines("\r\n"));
    WriteFile(run.dir / "out.txt", "previous\r\n");
    try {
        run.Run(Spilling(scratch, LineEndChoice::CrLf));
        ADD_FAILURE() << "no error";
    } catch (const RemovalError& error) {
        EXPECT_STREQ(
            error.what(),
            ("Cannot write temporary file in folder \"" + scratch.path() + "\": No space left on device").c_str());
    }
    EXPECT_EQ(ReadFile(run.dir / "out.txt"), "previous\r\n");
    EXPECT_TRUE(scratch.Names().empty());
}

}  // namespace
}  // namespace tamsel
