/*
 * Runs RemoveDuplicates end to end on files in a temporary folder, through a RecordingHost that
 * records each call and answers the input and output paths. Covers counts and output for many
 * kinds of text, the order of host calls, and the moment the output path is read. Also covers
 * creating a missing input, writing over the input, the LineStore left afterwards and the LF mode.
 * Failure cases must name the path and leave the old output.
 */
#include "removal/run/removal_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "removal/base/removal_error.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/folder_run.h"
#include "tests/support/recording_host.h"

namespace tamsel {
namespace {

using testing::Exists;
using testing::FolderRun;
using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

// Counts holds loaded, remaining and removed in that order, as ResultLines labels them.
struct RunCase {
    const char* name;
    std::string input;
    Counts counts;
    std::string output;
};

TEST(RemovalRun, CountsAndOutputForEachKindOfInput) {
    // In every row, loaded is one less than the number of pieces the text splits into at CR LF.
    // For example, b, a, b, empty, A, empty is 6 pieces, giving 5, and empty text gives -1.
    // Removed equals loaded minus remaining plus one, so 5 - 3 + 1 = 3. Blank lines never reach
    // the output, and a kept last piece with no line end gets CR LF.
    const std::vector<RunCase> cases = {
        {"worked example", "b\r\na\r\nb\r\n\r\nA\r\n", {5, 3, 3}, "b\r\na\r\nA\r\n"},
        {"worked example without the last line end", "b\r\na\r\nb\r\n\r\nA", {4, 3, 2}, "b\r\na\r\nA\r\n"},
        {"usual file, no repeats", "one\r\ntwo\r\nthree\r\n", {3, 3, 1}, "one\r\ntwo\r\nthree\r\n"},
        {"no final line end", "one\r\ntwo", {1, 2, 0}, "one\r\ntwo\r\n"},
        {"empty input", "", {-1, 0, 0}, ""},
        {"LF-only lines are one piece", "a\nb\na\n", {0, 1, 0}, "a\nb\na\n\r\n"},
        {"a lone CR is an ordinary byte", "a\rb\r\na\rb\r\n", {2, 1, 2}, "a\rb\r\n"},
        {"a CR before CR LF stays in its line", "x\r\r\nx\r\n", {2, 2, 1}, "x\r\r\nx\r\n"},
        {"blank lines are never written", "a\r\n\r\n\r\nb\r\n\r\n", {5, 2, 4}, "a\r\nb\r\n"},
        {"case and trailing blanks differ", "Abc\r\nabc\r\nabc \r\nabc", {3, 3, 1}, "Abc\r\nabc\r\nabc \r\n"},
        {"NUL and high bytes",
         std::string("\0\xff\r\n\xe9t\xe9\r\n\0\xff", 11),
         {2, 2, 1},
         std::string("\0\xff\r\n\xe9t\xe9\r\n", 9)},
        {"only line ends", "\r\n\r\n\r\n", {3, 0, 4}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FolderRun run(c.input);
        run.Run();
        EXPECT_EQ(run.host.counts, c.counts);
        EXPECT_EQ(run.Output(), c.output);
        EXPECT_EQ(ReadFile(run.dir / "in.txt"), c.input) << "the input is only read";
    }
}

TEST(RemovalRun, TalksToItsHostInTheRunsOrder) {
    FolderRun run("b\r\na\r\nb");
    run.Run();
    // For "b\r\na\r\nb", loaded is 2 and there are two distinct lines, so removed is 2 - 2 + 1 =
    // 1. The output path is asked for last.
    const std::vector<std::string> expected = {"input", "loaded 2", "yield", "yield", "counted 2 2 1", "output"};
    EXPECT_EQ(run.host.calls, expected);
}

// The output path is asked for only after the counts, so an edit made while
// the run yields decides where the output goes.
TEST(RemovalRun, OutputGoesWhereTheBoxSaysWhenWritingBegins) {
    FolderRun run("a\r\nb\r\n");
    // The first yield comes after "input" and before "output", so the changed path is the one the
    // run writes.
    run.host.onYield = [&] { run.host.outputPath = run.dir / "second.txt"; };
    run.Run();
    EXPECT_FALSE(Exists(run.dir / "out.txt"));
    EXPECT_EQ(ReadFile(run.dir / "second.txt"), "a\r\nb\r\n");
}

TEST(RemovalRun, MissingInputIsCreatedEmpty) {
    TempDir dir;
    RecordingHost host(dir / "new.txt", dir / "out.txt");
    LineStore store;
    // With the default options, the created empty file counts like the empty-input row: -1, 0, 0.
    RemoveDuplicates(store, host, {});
    EXPECT_EQ(ReadFile(dir / "new.txt"), "");
    EXPECT_EQ(ReadFile(dir / "out.txt"), "");
    EXPECT_EQ(host.counts, (Counts{-1, 0, 0}));
}

TEST(RemovalRun, ReadOnlyInputIsReadLikeAnyOther) {
    FolderRun run("a\r\na\r\n");
    ::chmod((run.dir / "in.txt").c_str(), 0444);
    run.Run();
    EXPECT_EQ(run.Output(), "a\r\n");
}

TEST(RemovalRun, SamePathForInputAndOutputLeavesTheKeptLines) {
    FolderRun run("x\r\ny\r\nx\r\n");
    // Both paths name in.txt. Only in.txt may remain, holding the kept lines.
    run.host.outputPath = run.host.inputPath;
    run.Run();
    EXPECT_EQ(ReadFile(run.dir / "in.txt"), "x\r\ny\r\n");
    EXPECT_EQ(run.dir.Names(), std::vector<std::string>{"in.txt"});
}

TEST(RemovalRun, ExistingLongerOutputIsReplacedWhole) {
    FolderRun run("a\r\n");
    // 100,000 bytes are written against a 3-byte output, so any old tail left behind would show.
    WriteFile(run.dir / "out.txt", std::string(100000, 'z'));
    run.Run();
    EXPECT_EQ(run.Output(), "a\r\n");
}

TEST(RemovalRun, KeepsFarMoreThan32767DistinctLines) {
    std::string input, expected;
    for (int i = 0; i < 45000; ++i) {
        const std::string line = "entry " + std::to_string(i) + "\r\n";
        input += line + line;
        expected += line;
    }
    FolderRun run(input);
    run.Run();
    // 45,000 lines, each given twice, make 90,000 line ends. So loaded is 90000, remaining is
    // 45000 and removed is 90000 - 45000 + 1 = 45001.
    EXPECT_EQ(run.host.counts, (Counts{90000, 45000, 45001}));
    EXPECT_EQ(run.Output(), expected);
}

TEST(RemovalRun, StoreKeepsTheRunsLinesAfterwards) {
    FolderRun run("p\r\nq\r\np");
    run.Run();
    // Items is numbered from 1 in first-seen order, and the last "p" is not stored a second time.
    ASSERT_EQ(run.store.Top(), 2u);
    EXPECT_EQ(run.store.Items(1), "p");
    EXPECT_EQ(run.store.Items(2), "q");
}

TEST(RemovalRun, LfModeSplitsAndEndsLinesWithLf) {
    FolderRun run("a\nb\r\na\nb\n");
    // In LF mode "b\r" keeps its CR and differs from "b", so of the four lines only the second "a"
    // is dropped.
    run.Run({.lineEnd = LineEndChoice::Lf});
    EXPECT_EQ(run.host.counts.loaded, 4);
    EXPECT_EQ(run.Output(), "a\nb\r\nb\n");
}

// Each failure names the path and the reason, stops at its step and leaves
// the output as it was.
struct FailureCase {
    const char* name;
    std::string input;   // relative to the test folder, or empty
    std::string output;  // likewise
    // Options for the run. Only the case that must not create a missing input sets one.
    RunOptions options;
    std::string message;             // the message must contain this
    std::vector<std::string> calls;  // the host calls before the failure
};

TEST(RemovalRun, FailuresNameThePathAndLeaveTheOutputAlone) {
    // A failure found at the output comes after the host was asked for the output path, so the
    // host has seen the whole sequence. "x\r\n" gives 1 1 1.
    const std::vector<std::string> upToWriting = {"input", "loaded 1", "yield", "counted 1 1 1", "output"};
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
        // An empty relative path is passed on as an empty path, which the run must report as not
        // given.
        RecordingHost host(c.input.empty() ? "" : dir / c.input, c.output.empty() ? "" : dir / c.output);
        LineStore store;
        try {
            RemoveDuplicates(store, host, c.options);
            // Reached only when RemoveDuplicates returns normally.
            ADD_FAILURE() << "expected a failure";
        } catch (const RemovalError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(ReadFile(dir / "out.txt"), "previous");
        // The default options create a missing input, so this checks that no case created one.
        EXPECT_FALSE(Exists(dir / "missing.txt"));
        // A temporary file left by a failed run would show up as an extra name.
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"folder", "in.txt", "out.txt"}));
    }
}

TEST(RemovalRun, UnreadableInputFolderFailsBeforeAnyTextChanges) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    ::mkdir((dir / "locked").c_str(), 0700);
    // The test folder is opened to all with 0777, while locked stays 0700 for its creator. So a
    // run by another user can reach out.txt but not in.txt.
    WriteFile(dir / "locked/in.txt", "a\r\n");
    // out.txt is writable by all, so an unchanged "previous" shows the run stopped before writing,
    // not that the write was refused.
    WriteFile(dir / "out.txt", "previous");
    ::chmod((dir / "out.txt").c_str(), 0666);
    // Root reads every folder, so the run is made by an ordinary user.
    const int outcome = testing::RunInChild([&] {
        // Outcome 2 means the run would have been made as root and switching away from root
        // failed.
        if (::geteuid() == 0 && !testing::BecomeNobody()) return 2;
        RecordingHost host(dir / "locked/in.txt", dir / "out.txt");
        LineStore store;
        try {
            RemoveDuplicates(store, host, {});
        } catch (const RemovalError& error) {
            const bool named =
                std::string(error.what()).find("locked/in.txt\": Permission denied") != std::string::npos;
            // 0 only when the message names the path with "Permission denied" and the host was
            // asked for nothing past the input. Otherwise 3, or 4 when nothing was thrown.
            return named && host.calls == std::vector<std::string>{"input"} ? 0 : 3;
        }
        return 4;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "previous");
}

}  // namespace
}  // namespace tamsel
