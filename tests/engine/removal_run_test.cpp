#include "removal/removal_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "removal/removal_error.h"
#include "tests/support/child_process.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_dir.h"

namespace tamsel {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

struct RunCase {
    const char* name;
    std::string input;
    std::string loaded, remaining, removed;
    std::string output;
};

TEST(RemovalRun, CountsAndOutputForEachKindOfInput) {
    const std::vector<RunCase> cases = {
        {"worked example", "b\r\na\r\nb\r\n\r\nA\r\n", "Loaded 5 lines.", "Remaining lines: 3", "Removed: 3",
         "b\r\na\r\nA\r\n"},
        {"worked example without the last line end", "b\r\na\r\nb\r\n\r\nA", "Loaded 4 lines.", "Remaining lines: 3",
         "Removed: 2", "b\r\na\r\nA\r\n"},
        {"usual file, no repeats", "one\r\ntwo\r\nthree\r\n", "Loaded 3 lines.", "Remaining lines: 3", "Removed: 1",
         "one\r\ntwo\r\nthree\r\n"},
        {"no final line end", "one\r\ntwo", "Loaded 1 lines.", "Remaining lines: 2", "Removed: 0", "one\r\ntwo\r\n"},
        {"empty input", "", "Loaded -1 lines.", "Remaining lines: 0", "Removed: 0", ""},
        {"LF-only lines are one piece", "a\nb\na\n", "Loaded 0 lines.", "Remaining lines: 1", "Removed: 0",
         "a\nb\na\n\r\n"},
        {"a lone CR is an ordinary byte", "a\rb\r\na\rb\r\n", "Loaded 2 lines.", "Remaining lines: 1", "Removed: 2",
         "a\rb\r\n"},
        {"a CR before CR LF stays in its line", "x\r\r\nx\r\n", "Loaded 2 lines.", "Remaining lines: 2", "Removed: 1",
         "x\r\r\nx\r\n"},
        {"blank lines are never written", "a\r\n\r\n\r\nb\r\n\r\n", "Loaded 5 lines.", "Remaining lines: 2",
         "Removed: 4", "a\r\nb\r\n"},
        {"case and trailing blanks differ", "Abc\r\nabc\r\nabc \r\nabc", "Loaded 3 lines.", "Remaining lines: 3",
         "Removed: 1", "Abc\r\nabc\r\nabc \r\n"},
        {"NUL and high bytes", std::string("\0\xff\r\n\xe9t\xe9\r\n\0\xff", 11), "Loaded 2 lines.",
         "Remaining lines: 2", "Removed: 1", std::string("\0\xff\r\n\xe9t\xe9\r\n", 9)},
        {"only line ends", "\r\n\r\n\r\n", "Loaded 3 lines.", "Remaining lines: 0", "Removed: 4", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "in.txt", c.input);
        RecordingHost host(dir / "in.txt", dir / "out.txt");
        LineStore store;
        RemoveDuplicates(store, host, {});
        EXPECT_EQ(host.results[0], c.loaded);
        EXPECT_EQ(host.results[1], c.remaining);
        EXPECT_EQ(host.results[2], c.removed);
        EXPECT_EQ(ReadFile(dir / "out.txt"), c.output);
        EXPECT_EQ(ReadFile(dir / "in.txt"), c.input) << "the input is only read";
    }
}

TEST(RemovalRun, TalksToItsHostInTheRunsOrder) {
    TempDir dir;
    WriteFile(dir / "in.txt", "b\r\na\r\nb");
    RecordingHost host(dir / "in.txt", dir / "out.txt");
    LineStore store;
    RemoveDuplicates(store, host, {});
    const std::vector<std::string> expected = {
        "input",
        "status Busy...",
        "result 0 Loaded 2 lines.",
        "yield",
        "yield",
        "result 1 Remaining lines: 2",
        "result 2 Removed: 1",
        "status Ready!",
        "output",
    };
    EXPECT_EQ(host.calls, expected);
}

// The output path is asked for only after "Ready!", so an edit made while the
// run yields decides where the output goes.
TEST(RemovalRun, OutputGoesWhereTheBoxSaysWhenWritingBegins) {
    TempDir dir;
    WriteFile(dir / "in.txt", "a\r\nb\r\n");
    RecordingHost host(dir / "in.txt", dir / "first.txt");
    host.onYield = [&] { host.outputPath = dir / "second.txt"; };
    LineStore store;
    RemoveDuplicates(store, host, {});
    EXPECT_FALSE(Exists(dir / "first.txt"));
    EXPECT_EQ(ReadFile(dir / "second.txt"), "a\r\nb\r\n");
}

TEST(RemovalRun, MissingInputIsCreatedEmpty) {
    TempDir dir;
    RecordingHost host(dir / "new.txt", dir / "out.txt");
    LineStore store;
    RemoveDuplicates(store, host, {});
    EXPECT_EQ(ReadFile(dir / "new.txt"), "");
    EXPECT_EQ(ReadFile(dir / "out.txt"), "");
    EXPECT_EQ(host.results[0], "Loaded -1 lines.");
}

TEST(RemovalRun, ReadOnlyInputIsReadLikeAnyOther) {
    TempDir dir;
    WriteFile(dir / "in.txt", "a\r\na\r\n");
    ::chmod((dir / "in.txt").c_str(), 0444);
    RecordingHost host(dir / "in.txt", dir / "out.txt");
    LineStore store;
    RemoveDuplicates(store, host, {});
    EXPECT_EQ(ReadFile(dir / "out.txt"), "a\r\n");
}

TEST(RemovalRun, SamePathForInputAndOutputLeavesTheKeptLines) {
    TempDir dir;
    WriteFile(dir / "both.txt", "x\r\ny\r\nx\r\n");
    RecordingHost host(dir / "both.txt", dir / "both.txt");
    LineStore store;
    RemoveDuplicates(store, host, {});
    EXPECT_EQ(ReadFile(dir / "both.txt"), "x\r\ny\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"both.txt"});
}

TEST(RemovalRun, ExistingLongerOutputIsReplacedWhole) {
    TempDir dir;
    WriteFile(dir / "in.txt", "a\r\n");
    WriteFile(dir / "out.txt", std::string(100000, 'z'));
    RecordingHost host(dir / "in.txt", dir / "out.txt");
    LineStore store;
    RemoveDuplicates(store, host, {});
    EXPECT_EQ(ReadFile(dir / "out.txt"), "a\r\n");
}

TEST(RemovalRun, KeepsFarMoreThan32767DistinctLines) {
    TempDir dir;
    std::string input, expected;
    for (int i = 0; i < 45000; ++i) {
        const std::string line = "entry " + std::to_string(i) + "\r\n";
        input += line + line;
        expected += line;
    }
    WriteFile(dir / "in.txt", input);
    RecordingHost host(dir / "in.txt", dir / "out.txt");
    LineStore store;
    RemoveDuplicates(store, host, {});
    EXPECT_EQ(host.results[1], "Remaining lines: 45000");
    EXPECT_EQ(host.results[2], "Removed: 45001");
    EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
}

TEST(RemovalRun, StoreKeepsTheRunsLinesAfterwards) {
    TempDir dir;
    WriteFile(dir / "in.txt", "p\r\nq\r\np");
    RecordingHost host(dir / "in.txt", dir / "out.txt");
    LineStore store;
    RemoveDuplicates(store, host, {});
    ASSERT_EQ(store.Top(), 2u);
    EXPECT_EQ(store.Items(1), "p");
    EXPECT_EQ(store.Items(2), "q");
}

TEST(RemovalRun, LfModeSplitsAndEndsLinesWithLf) {
    TempDir dir;
    WriteFile(dir / "in.txt", "a\nb\r\na\nb\n");
    RecordingHost host(dir / "in.txt", dir / "out.txt");
    LineStore store;
    RemoveDuplicates(store, host, {.lineEnd = LineEnd::Lf});
    EXPECT_EQ(host.results[0], "Loaded 4 lines.");
    EXPECT_EQ(ReadFile(dir / "out.txt"), "a\nb\r\nb\n");
}

// Each failure names the path and the reason, stops at its step and leaves
// the output as it was.
struct FailureCase {
    const char* name;
    std::string input;   // relative to the test folder, or empty
    std::string output;  // likewise
    RunOptions options;
    std::string message;             // the message must contain this
    std::vector<std::string> calls;  // the host calls before the failure
};

TEST(RemovalRun, FailuresNameThePathAndLeaveTheOutputAlone) {
    const std::vector<std::string> upToWriting = {"input",
                                                  "status Busy...",
                                                  "result 0 Loaded 1 lines.",
                                                  "yield",
                                                  "result 1 Remaining lines: 1",
                                                  "result 2 Removed: 1",
                                                  "status Ready!",
                                                  "output"};
    const std::vector<FailureCase> cases = {
        {"no input path", "", "out.txt", {}, "No input file given.", {"input"}},
        {"no output path", "in.txt", "", {}, "No output file given.", upToWriting},
        {"missing input folder",
         "nowhere/in.txt",
         "out.txt",
         {},
         "nowhere/in.txt\": No such file or directory",
         {"input"}},
        {"missing input, not to be created",
         "missing.txt",
         "out.txt",
         {.createMissingInput = false},
         "Cannot open input file \"",
         {"input"}},
        {"input is a folder", "folder", "out.txt", {}, "folder\": Is a directory", {"input"}},
        {"output folder missing",
         "in.txt",
         "nowhere/out.txt",
         {},
         "nowhere/out.txt\": No such file or directory",
         upToWriting},
        {"output is a folder", "in.txt", "folder", {}, "folder\": Is a directory", upToWriting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "in.txt", "x\r\n");
        ::mkdir((dir / "folder").c_str(), 0755);
        WriteFile(dir / "out.txt", "previous");
        RecordingHost host(c.input.empty() ? "" : dir / c.input, c.output.empty() ? "" : dir / c.output);
        LineStore store;
        try {
            RemoveDuplicates(store, host, c.options);
            ADD_FAILURE() << "expected a failure";
        } catch (const RemovalError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(ReadFile(dir / "out.txt"), "previous");
        EXPECT_FALSE(Exists(dir / "missing.txt"));
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"folder", "in.txt", "out.txt"}));
    }
}

TEST(RemovalRun, UnreadableInputFolderFailsBeforeAnyTextChanges) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    ::mkdir((dir / "locked").c_str(), 0700);
    WriteFile(dir / "locked/in.txt", "a\r\n");
    WriteFile(dir / "out.txt", "previous");
    ::chmod((dir / "out.txt").c_str(), 0666);
    // Root reads every folder, so the run is made by an ordinary user.
    const int outcome = testing::RunInChild([&] {
        if (::geteuid() == 0 && !testing::BecomeNobody()) return 2;
        RecordingHost host(dir / "locked/in.txt", dir / "out.txt");
        LineStore store;
        try {
            RemoveDuplicates(store, host, {});
        } catch (const RemovalError& error) {
            const bool named =
                std::string(error.what()).find("locked/in.txt\": Permission denied") != std::string::npos;
            return named && host.calls == std::vector<std::string>{"input"} ? 0 : 3;
        }
        return 4;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "previous");
}

}  // namespace
}  // namespace tamsel
