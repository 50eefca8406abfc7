// tamsel-cli as a user meets it: the built executable run in a child process
// with its standard streams on files, checked by its exit status, what it
// printed where, and the files it left behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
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

const std::string kResults = "Loaded 4 lines.\nRemaining lines: 3\nRemoved: 2\n";

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

struct Invocation {
    std::vector<std::string> arguments;
    std::string input = "";  // what standard input holds
    // A limit on the size of the files the program writes, to make writing
    // fail part way.
    std::optional<rlim_t> fileSizeLimit = std::nullopt;
};

// A descriptor of `path` for a child's standard stream, closed with this.
class StreamFile {
public:
    StreamFile(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0600)) {}
    ~StreamFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Runs tamsel-cli with its standard streams on files in `scratch`.
Outcome RunCli(const Invocation& invocation, const TempDir& scratch) {
    const std::string in = scratch / "stdin", out = scratch / "stdout", err = scratch / "stderr";
    WriteFile(in, invocation.input);
    std::vector<std::string> argv{TAMSEL_CLI};
    argv.insert(argv.end(), invocation.arguments.begin(), invocation.arguments.end());
    int status = 0;
    {
        const StreamFile input(in, O_RDONLY), output(out, O_WRONLY | O_CREAT | O_TRUNC),
            error(err, O_WRONLY | O_CREAT | O_TRUNC);
        const auto limitFileSize = [&invocation] {
            if (!invocation.fileSizeLimit) return;
            ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            const rlimit limit{*invocation.fileSizeLimit, *invocation.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
        status = WaitForChild(StartProgram(argv, {input.fd(), output.fd(), error.fd()}, limitFileSize));
    }
    return {status, ReadFile(out), ReadFile(err)};
}

// The same run as the window's in CR LF mode; LF mode splits at LF alone and
// keeps a CR before it as part of its line; "-" is standard input or output,
// and the counts move to standard error when the kept lines take standard
// output.
struct RunCase {
    const char* name;
    std::vector<std::string> arguments;  // "in" and "out" stand for files in the test's folder
    std::string input;
    std::string output;  // in the output file, or on standard output
    std::string results;
};

const std::vector<RunCase> kRunCases = {
    {"crlf file to file", {"in", "out"}, "a\r\nb\r\na\r\n\r\nc", "a\r\nb\r\nc\r\n", kResults},
    {"crlf: lone LF and CR stay in their line",
     {"in", "out"},
     "x\r\ny\nx\r\nx\n",
     "x\r\ny\nx\r\nx\n\r\n",
     "Loaded 2 lines.\nRemaining lines: 3\nRemoved: 0\n"},
    {"crlf by option", {"--eol", "crlf", "in", "out"}, "b\r\nb\r\na\r\n\r\nc", "b\r\na\r\nc\r\n", kResults},
    {"lf file to file", {"--eol", "lf", "in", "out"}, "x\r\ny\nx\r\nx\n", "x\r\ny\nx\n", kResults},
    {"lf: exact comparison", {"--eol=lf", "in", "out"}, "A\na\n a\na\n", "A\na\n a\n", kResults},
    {"empty input", {"in", "out"}, "", "", "Loaded -1 lines.\nRemaining lines: 0\nRemoved: 0\n"},
    {"crlf stdin to file", {"-", "out"}, "a\r\nb\r\na\r\n\r\nc", "a\r\nb\r\nc\r\n", kResults},
    {"lf stdin to file", {"--eol", "lf", "-", "out"}, "a\nb\na\n\nc", "a\nb\nc\n", kResults},
    {"crlf file to stdout", {"in", "-"}, "a\r\nb\r\na\r\n\r\nc", "a\r\nb\r\nc\r\n", kResults},
    {"lf stdin to stdout", {"--eol", "lf", "-", "-"}, "a\nb\na\n\nc", "a\nb\nc\n", kResults},
    {"quiet", {"--quiet", "in", "out"}, "a\r\na\r\n", "a\r\n", ""},
    {"quiet to stdout", {"--quiet", "--eol", "lf", "-", "-"}, "a\na\n", "a\n", ""},
};

TEST(TamselCli, RunsInBothLineEndModesOnFilesAndStandardStreams) {
    for (const RunCase& run : kRunCases) {
        SCOPED_TRACE(run.name);
        TempDir dir;
        std::vector<std::string> arguments;
        for (const std::string& argument : run.arguments) {
            arguments.push_back(argument == "in" || argument == "out" ? dir / argument : argument);
        }
        WriteFile(dir / "in", run.input);
        WriteFile(dir / "out", "old contents\r\n");  // replaced whole
        const Outcome outcome = RunCli({arguments, run.input}, dir);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        const bool toStdout = run.arguments.back() == "-";
        EXPECT_EQ(toStdout ? outcome.out : ReadFile(dir / "out"), run.output);
        EXPECT_EQ(toStdout ? outcome.err : outcome.out, run.results);
        EXPECT_EQ(toStdout ? ReadFile(dir / "out") : outcome.err, toStdout ? "old contents\r\n" : "");
    }
}

TEST(TamselCli, InputAndOutputMayBeTheSameFile) {
    TempDir dir;
    WriteFile(dir / "both", "a\r\nb\r\na\r\n");
    const Outcome outcome = RunCli({{"--quiet", dir / "both", dir / "both"}}, dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFile(dir / "both"), "a\r\nb\r\n");
}

// Every way to fail, each with an existing output that must come through
// byte for byte.
struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;  // "in", "out", "dir" stand for paths in the test's folder
    int status;
    std::string message;  // the whole of standard error, or its first line for a usage error
    std::optional<rlim_t> fileSizeLimit = std::nullopt;
};

const std::string kUsage =
    "Usage: tamsel-cli [--eol crlf|lf] [--quiet] INPUT OUTPUT\n"
    "Try 'tamsel-cli --help' for more information.\n";

const std::vector<FailureCase> kFailureCases = {
    {"missing input",
     {"missing", "out"},
     1,
     "tamsel-cli: Cannot open input file \"<dir>/missing\": No such file or directory\n"},
    {"input is a folder", {"dir", "out"}, 1, "tamsel-cli: Cannot read input file \"<dir>/dir\": Is a directory\n"},
    {"output folder missing",
     {"in", "dir/none/out"},
     1,
     "tamsel-cli: Cannot write output file \"<dir>/dir/none/out\": No such file or directory\n"},
    {"output fails part way",
     {"in", "out"},
     1,
     "tamsel-cli: Cannot write output file \"<dir>/out\": File too large\n",
     64 * 1024},
    {"no arguments", {}, 2, "tamsel-cli: INPUT is required\n"},
    {"output missing", {"in"}, 2, "tamsel-cli: OUTPUT is required\n"},
    {"one argument too many", {"in", "out", "out"}, 2, "tamsel-cli: The following argument was not expected: "},
    {"unknown line end", {"--eol", "cr", "in", "out"}, 2, "tamsel-cli: --eol: cr not in {crlf,lf}\n"},
    {"line end without a value", {"in", "out", "--eol"}, 2, "tamsel-cli: --eol: "},
    {"unknown option", {"--quite", "in", "out"}, 2, "tamsel-cli: The following argument was not expected: --quite\n"},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string LargeDistinctInput() { return tamsel::testing::DistinctLines(20'000, "line "); }

TEST(TamselCli, EveryFailureExplainsItselfAndLeavesTheOutputAlone) {
    const std::string oldOutput = "old line\r\nkept byte for byte\r\n";
    for (const FailureCase& failure : kFailureCases) {
        SCOPED_TRACE(failure.name);
        TempDir dir;
        ::mkdir((dir / "dir").c_str(), 0700);
        WriteFile(dir / "in", LargeDistinctInput());
        WriteFile(dir / "out", oldOutput);
        std::vector<std::string> arguments;
        for (const std::string& argument : failure.arguments) {
            const bool isPath =
                argument == "in" || argument == "out" || argument.starts_with("dir") || argument == "missing";
            arguments.push_back(isPath ? dir / argument : argument);
        }
        const Outcome outcome = RunCli({arguments, "", failure.fileSizeLimit}, dir);
        EXPECT_EQ(outcome.status, failure.status);
        EXPECT_EQ(outcome.out, "");
        const std::string message = Replace(failure.message, "<dir>", dir.path());
        if (failure.status == 2) {
            EXPECT_TRUE(outcome.err.starts_with(message)) << outcome.err;
            EXPECT_TRUE(outcome.err.ends_with(kUsage)) << outcome.err;
        } else {
            EXPECT_EQ(outcome.err, message);
        }
        EXPECT_EQ(ReadFile(dir / "out"), oldOutput);
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dir", "in", "out", "stderr", "stdin", "stdout"}))
            << "no file created, no temporary file left";
    }
}

// Ctrl-C while the output is being written: the old output stays, the
// partial copy goes, and the program ends by the signal.
TEST(TamselCli, InterruptedWhileWritingLeavesTheOldOutputAndNoPartialCopy) {
    TempDir dir;
    WriteFile(dir / "in", tamsel::testing::DistinctLines(2'000'000, "line "));
    WriteFile(dir / "out", "old\r\n");
    const StreamFile discard("/dev/null", O_WRONLY);
    const pid_t child = StartProgram({TAMSEL_CLI, dir / "in", dir / "out"}, {.out = discard.fd()});
    int status = 0;
    while (dir.Names().size() < 3 && ::waitpid(child, &status, WNOHANG) == 0) ::usleep(100);
    ::kill(child, SIGINT);
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(ReadFile(dir / "out"), "old\r\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "out"}));
}

TEST(TamselCli, HelpAndVersionGoToStandardOutput) {
    TempDir dir;
    const Outcome help = RunCli({{"--help"}}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("INPUT OUTPUT"), std::string::npos) << help.out;
    for (const char* option : {"--eol crlf|lf", "--quiet", "--version"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.err, "");
    const Outcome version = RunCli({{"--version"}}, dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tamsel-cli " TAMSEL_VERSION "\n");
}

}  // namespace
