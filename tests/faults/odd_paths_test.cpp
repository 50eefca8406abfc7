// Paths are only paths: whatever characters they hold, the run opens exactly
// the named files, interprets nothing, and names the path as given when it
// fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "removal/base/removal_error.h"
#include "removal/run/removal_run.h"
#include "tests/support/files.h"
#include "tests/support/recording_host.h"

namespace tamsel {
namespace {

using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

// Each name becomes one file name inside a fresh folder; none holds a slash, so each stays a
// single entry, while the spaces, quotes, control characters, high bytes, shell and printf syntax,
// leading dashes and glob characters must all reach the file system untouched.
const std::vector<std::string> kOddNames = {
    "two  spaces and a trailing one ",
    "\"double\" and 'single' quotes",
    "a\nnew line, a\ttab and a\rCR",
    "non-ASCII: \xc3\xa9t\xc3\xa9 \xe2\x98\x83 \xe6\x97\xa5\xe6\x9c\xac",
    "not UTF-8: \xff\xfe\xe9",
    "$(touch injected) `touch injected`; touch injected | >injected",
    "-",
    "-starts with a dash",
    "%s%n%x and \\ backslashes \\n",
    "*?[glob]~",
};

// `names` in the order TempDir::Names gives.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    // TempDir::Names sorts the same way, so the expected lists can be written in any order.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the RemovalError message, or "no failure" if the run returns normally; any other
// exception leaves the test as a failure.
std::string RunFailure(RecordingHost& host) {
    LineStore store;
    try {
        RemoveDuplicates(store, host, {});
    } catch (const RemovalError& error) {
        return error.what();
    }
    return "no failure";
}

TEST(OddPaths, RunReadsAndWritesExactlyTheNamedFiles) {
    for (const std::string& name : kOddNames) {
        SCOPED_TRACE(name);
        TempDir dir;
        // The second "b" is a duplicate, so the output "b\r\na\r\n" can only appear if the run
        // read this exact file and wrote the named output.
        WriteFile(dir / name, "b\r\na\r\nb\r\n");
        RecordingHost host(dir / name, dir / (name + ".out"));
        LineStore store;
        RemoveDuplicates(store, host, {});
        EXPECT_EQ(ReadFile(dir / (name + ".out")), "b\r\na\r\n");
        // Exactly two entries: a file created under any interpreted form of the name, such as one
        // made by the shell syntax, fails here.
        EXPECT_EQ(dir.Names(), Sorted({name, name + ".out"}));
    }
}

TEST(OddPaths, MissingInputIsCreatedUnderItsOwnName) {
    for (const std::string& name : kOddNames) {
        SCOPED_TRACE(name);
        TempDir dir;
        RecordingHost host(dir / name, dir / "out.txt");
        LineStore store;
        // With no input file present, the run creates it empty under its odd name instead of
        // failing.
        RemoveDuplicates(store, host, {});
        EXPECT_EQ(ReadFile(dir / name), "");
        EXPECT_EQ(dir.Names(), Sorted({name, "out.txt"}));
    }
}

TEST(OddPaths, FailureNamesThePathAsGiven) {
    for (const std::string& name : kOddNames) {
        SCOPED_TRACE(name);
        TempDir dir;
        WriteFile(dir / "in.txt", "a\r\n");
        // The odd name stands for a folder that does not exist, so creating the input fails; the
        // expected message quotes the full path byte for byte.
        RecordingHost missingInputFolder(dir / name + "/in.txt", dir / "out.txt");
        EXPECT_EQ(RunFailure(missingInputFolder),
                  "Cannot create input file \"" + (dir / name) + "/in.txt\": No such file or directory");
        RecordingHost missingOutputFolder(dir / "in.txt", dir / name + "/out.txt");
        EXPECT_EQ(RunFailure(missingOutputFolder),
                  "Cannot write output file \"" + (dir / name) + "/out.txt\": No such file or directory");
        // Neither failure may leave anything behind, so only in.txt remains.
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.txt"});
    }
}

}  // namespace
}  // namespace tamsel
