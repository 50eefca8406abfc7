// tamsel-cli as a user meets it: the built executable run in a child process
// with its standard streams on files, checked by its exit status, what it
// printed where, and the files it left behind.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "removal/run/run_options.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/plain_run.h"

namespace {

using tamsel::testing::ReadFile;
using tamsel::testing::StartProgram;
using tamsel::testing::TempDir;
using tamsel::testing::WaitForChild;
using tamsel::testing::WriteFile;

// Counts that a passing run prints for inputs of five pieces such as "a\nb\na\n\nc": the repeated
// "a" and the empty piece go, so a, b and c remain (3) and 2 are removed.
const std::string kResults = "Loaded 4 lines.\nRemaining lines: 3\nRemoved: 2\n";

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Field order matters because the failure test builds this in place as {arguments, input, limit,
// closed}; the defaults leave standard input empty, file sizes unlimited and every standard
// descriptor open.
struct Invocation {
    std::vector<std::string> arguments;
    std::string input = "";  // what standard input holds
    // A limit on the size of the files the program writes, to make writing
    // fail part way.
    std::optional<rlim_t> fileSizeLimit = std::nullopt;
    // A standard descriptor closed when the program starts, as `>&-` does.
    int closed = -1;
};

// A descriptor of `path` for a child's standard stream, closed with this.
class StreamFile {
public:
    // O_CLOEXEC keeps this descriptor itself from staying open in the program after exec; the 0600
    // mode only takes effect when O_CREAT makes the file, and a failed open leaves fd_ at -1.
    StreamFile(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0600)) {}
    ~StreamFile() {
        // A failed open is skipped here rather than passed to close.
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Runs tamsel-cli in the folder `scratch`, with its standard streams on files
// there.
Outcome RunCli(const Invocation& invocation, const TempDir& scratch) {
    // The three stream files live inside the scratch folder, so every run leaves "stdin", "stdout"
    // and "stderr" there; the name lists in later tests count on exactly these.
    const std::string in = scratch / "stdin", out = scratch / "stdout", err = scratch / "stderr";
    WriteFile(in, invocation.input);
    // TAMSEL_CLI is the path of the built program, given as argv[0] ahead of the invocation's own
    // arguments.
    std::vector<std::string> argv{TAMSEL_CLI};
    argv.insert(argv.end(), invocation.arguments.begin(), invocation.arguments.end());
    int status = 0;
    {
        // The block closes the parent's descriptors as soon as the child has been waited for,
        // before the output files are read back.
        const StreamFile input(in, O_RDONLY), output(out, O_WRONLY | O_CREAT | O_TRUNC),
            error(err, O_WRONLY | O_CREAT | O_TRUNC);
        // Runs in the child before the program starts: the working folder becomes the scratch
        // folder so relative names such as "in" and "out" resolve there.
        const auto inChild = [&invocation, &scratch] {
            // _Exit ends the child at once, without running the test process's exit handlers or
            // destructors; 126 marks a child that could not enter the folder.
            if (::chdir(scratch.path().c_str()) != 0) std::_Exit(126);
            // Closing here, after the standard streams are in place, makes the program start with
            // that descriptor closed, which leads to the "Bad file descriptor" failure messages.
            if (invocation.closed >= 0) ::close(invocation.closed);
            // Without a size limit nothing more is set up.
            if (!invocation.fileSizeLimit) return;
            ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            // Soft and hard limit are the same, so the program cannot raise it again; with 64 *
            // 1024 the output stops at 65,536 bytes.
            const rlimit limit{*invocation.fileSizeLimit, *invocation.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
        // The descriptors go in the order standard input, output, error.
        status = WaitForChild(StartProgram(argv, {input.fd(), output.fd(), error.fd()}, inChild));
    }
    // The status comes from WaitForChild, so a child killed by a signal shows as 128 plus the
    // signal number.
    return {status, ReadFile(out), ReadFile(err)};
}

// The line end decided by the input's first one unless --eol says otherwise,
// a missing or "-" INPUT and OUTPUT as the standard streams, and the counts
// on standard error when the kept lines take standard output.
struct RunCase {
    const char* name;
    std::vector<std::string> arguments;  // the folder holds the input as "in" and "-in"; "out" and "-out" exist
    std::string input;                   // also on standard input
    std::string output;                  // in "out" or "-out" when the arguments name it, else on standard output
    std::string results;
};

// Worked case: "a\r\nb\r\na\r\n\r\nc" starts with CR LF, so it splits into a, b, a, empty, c; the
// second a and the empty piece are dropped, and the last piece gains CR LF, giving
// "a\r\nb\r\nc\r\n". With the mixed input, only "\r\n" splits, so "y\nx" stays one line and
// nothing repeats.
const std::vector<RunCase> kRunCases = {
    {"auto, first end CR LF", {"in", "out"}, "a\r\nb\r\na\r\n\r\nc", "a\r\nb\r\nc\r\n", kResults},
    {"auto, first end LF", {"in", "out"}, "x\ny\r\nx\n\nz", "x\ny\r\nz\n", kResults},
    {"auto, mixed: follows the first end, CR LF",
     {"in", "out"},
     "x\r\ny\nx\r\nx\n",
     "x\r\ny\nx\r\nx\n\r\n",
     "Loaded 2 lines.\nRemaining lines: 3\nRemoved: 0\n"},
    {"auto, mixed: follows the first end, LF", {"in", "out"}, "x\ny\r\nx\r\nx\n", "x\ny\r\nx\r\n", kResults},
    {"auto, no line end: LF, this system's",
     {"in", "out"},
     "abc",
     "abc\n",
     "Loaded 0 lines.\nRemaining lines: 1\nRemoved: 0\n"},
    {"auto, empty input", {"in", "out"}, "", "", "Loaded -1 lines.\nRemaining lines: 0\nRemoved: 0\n"},
    {"auto on a pipe, first end LF", {"-", "out"}, "a\nb\na\n\nc", "a\nb\nc\n", kResults},
    {"crlf splits at CR LF only",
     {"--eol", "crlf", "in", "out"},
     "x\r\ny\nx\r\nx\n",
     "x\r\ny\nx\r\nx\n\r\n",
     "Loaded 2 lines.\nRemaining lines: 3\nRemoved: 0\n"},
    {"crlf, first end LF",
     {"--eol=crlf", "in", "out"},
     "a\nb\n",
     "a\nb\n\r\n",
     "Loaded 0 lines.\nRemaining lines: 1\nRemoved: 0\n"},
    {"lf splits at LF alone", {"--eol", "lf", "in", "out"}, "x\r\ny\nx\r\nx\n", "x\r\ny\nx\n", kResults},
    {"lf: exact comparison", {"--eol=lf", "in", "out"}, "A\na\n a\na\n", "A\na\n a\n", kResults},
    {"the last --eol wins",
     {"--eol", "lf", "--eol=crlf", "in", "out"},
     "a\nb\n",
     "a\nb\n\r\n",
     "Loaded 0 lines.\nRemaining lines: 1\nRemoved: 0\n"},
    {"options after the names",
     {"in", "out", "--eol=crlf", "--eol", "lf"},
     "a\r\nb\na\r\n\nc",
     "a\r\nb\nc\n",
     kResults},
    {"no names: a filter", {}, "a\r\nb\r\na\r\n\r\nc", "a\r\nb\r\nc\r\n", kResults},
    {"INPUT only: output on standard output", {"in"}, "a\nb\na\n\nc", "a\nb\nc\n", kResults},
    {"- for both", {"--eol", "lf", "-", "-"}, "a\nb\na\n\nc", "a\nb\nc\n", kResults},
    {"file to standard output", {"in", "-"}, "a\r\nb\r\na\r\n\r\nc", "a\r\nb\r\nc\r\n", kResults},
    {"quiet", {"--quiet", "in", "out"}, "a\r\na\r\n", "a\r\n", ""},
    {"quiet, short", {"-q", "in"}, "a\na\n", "a\n", ""},
    {"quiet to standard output", {"-qq", "--eol", "lf"}, "a\na\n", "a\n", ""},
    {"names that begin with - after --", {"--", "-in", "-out"}, "a\r\nb\r\na\r\n\r\nc", "a\r\nb\r\nc\r\n", kResults},
    {"-- before OUTPUT only", {"-q", "in", "--", "-out"}, "a\na\n", "a\n", ""},
    {"a long option abbreviated", {"--qu", "--eo=lf", "in", "out"}, "a\na\n", "a\n", ""},
};

TEST(TamselCli, RunsWithEachLineEndOnFilesAndStandardStreams) {
    // The old contents differ from every expected output, so an output file that was left
    // untouched would fail the comparison.
    const std::string oldOutput = "old contents\r\n";
    for (const RunCase& run : kRunCases) {
        SCOPED_TRACE(run.name);
        TempDir dir;
        // Both names get the input so that either "in" or "-in" can be passed; with no name or
        // "-", the same text arrives on standard input.
        for (const char* name : {"in", "-in"}) WriteFile(dir / name, run.input);
        for (const char* name : {"out", "-out"}) WriteFile(dir / name, oldOutput);  // replaced whole
        // The input is also passed as standard input, which the "-" and no-name cases read.
        const Outcome outcome = RunCli({run.arguments, run.input}, dir);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::string outputFile;
        // The last argument that names "out" or "-out" is the output file; for {"--", "-in",
        // "-out"} that is "-out", and for {"in", "-"} none is found.
        for (const std::string& argument : run.arguments) {
            if (argument == "out" || argument == "-out") outputFile = argument;
        }
        // Without an output file the kept lines are on standard output and the counts on standard
        // error; with one, the counts take standard output and standard error must stay empty.
        EXPECT_EQ(outputFile.empty() ? outcome.out : ReadFile(dir / outputFile), run.output);
        EXPECT_EQ(outputFile.empty() ? outcome.err : outcome.out, run.results);
        if (!outputFile.empty()) {
            EXPECT_EQ(outcome.err, "");
        }
        // The output file that was not named must keep the old contents, so a run that writes to
        // the wrong name fails.
        for (const char* name : {"out", "-out"}) {
            // name is a C string and outputFile a std::string, so this compares the text, not the
            // pointers.
            if (name != outputFile) {
                EXPECT_EQ(ReadFile(dir / name), oldOutput) << name;
            }
        }
    }
}

TEST(TamselCli, InputAndOutputMayBeTheSameFile) {
    TempDir dir;
    // "a\r\nb\r\na\r\n" loses its second "a", so the file must end as "a\r\nb\r\n"; this works
    // only if the input is read in full before the file is replaced.
    WriteFile(dir / "both", "a\r\nb\r\na\r\n");
    // Absolute paths are passed here, so the scratch folder is not what makes them resolve.
    const Outcome outcome = RunCli({{"--quiet", dir / "both", dir / "both"}}, dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFile(dir / "both"), "a\r\nb\r\n");
}

// Every way to fail, each with an existing output that must come through
// byte for byte.
struct FailureCase {
    const char* name;
    // "--in" is a real file so that its rejection shows the hint to put -- before it.
    std::vector<std::string> arguments;  // run in a folder holding "in", "out", "--in" and the folder "dir"
    // Usage errors expect 2 and end with kTryHelp; failures to read or write expect 1 and print
    // one line.
    int status;
    std::string message;  // the whole of standard error
    std::optional<rlim_t> fileSizeLimit = std::nullopt;
    int closed = -1;  // a standard descriptor closed at start
};

// Appended after every usage message in the status-2 cases.
const std::string kTryHelp = "Try 'tamsel-cli --help' for more information.\n";

// In {"in", "-out.txt"} the second name is read as short options, and 'o' is the first letter not
// known, so the message names 'o' and hints at --; in "-qx" the unknown letter comes after a valid
// one, so no hint follows.
const std::vector<FailureCase> kFailureCases = {
    {"missing input",
     {"missing", "out"},
     1,
     "tamsel-cli: Cannot open input file \"missing\": No such file or directory\n"},
    {"input is a folder", {"dir", "out"}, 1, "tamsel-cli: Cannot read input file \"dir\": Is a directory\n"},
    {"output folder missing",
     {"in", "dir/none/out"},
     1,
     "tamsel-cli: Cannot write output file \"dir/none/out\": No such file or directory\n"},
    {"output fails part way",
     {"in", "out"},
     1,
     "tamsel-cli: Cannot write output file \"out\": File too large\n",
     64 * 1024},
    {"standard output closed: the counts cannot be printed",
     {"in", "out"},
     1,
     "tamsel-cli: Cannot print the counts: Bad file descriptor\n",
     std::nullopt,
     STDOUT_FILENO},
    {"standard output closed as OUTPUT",
     {"in", "-"},
     1,
     "tamsel-cli: Cannot write standard output: Bad file descriptor\n",
     std::nullopt,
     STDOUT_FILENO},
    {"standard input closed as INPUT",
     {"-", "out"},
     1,
     "tamsel-cli: Cannot read standard input: Bad file descriptor\n",
     std::nullopt,
     STDIN_FILENO},
    {"unknown option", {"--bogus", "in", "out"}, 2, "tamsel-cli: unrecognized option '--bogus'\n" + kTryHelp},
    {"unknown option with a value",
     {"in", "out", "--bogus=3"},
     2,
     "tamsel-cli: unrecognized option '--bogus=3'\n" + kTryHelp},
    {"unknown option that names a file",
     {"--in", "out"},
     2,
     "tamsel-cli: unrecognized option '--in'\nTo use '--in' as a file name, put -- before it.\n" + kTryHelp},
    {"unknown short option",
     {"-x", "in", "out"},
     2,
     "tamsel-cli: invalid option -- 'x'\nTo use '-x' as a file name, put -- before it.\n" + kTryHelp},
    {"unknown option among short ones", {"-qx", "in", "out"}, 2, "tamsel-cli: invalid option -- 'x'\n" + kTryHelp},
    {"a name that begins with -",
     {"in", "-out.txt"},
     2,
     "tamsel-cli: invalid option -- 'o'\nTo use '-out.txt' as a file name, put -- before it.\n" + kTryHelp},
    {"one name too many", {"in", "out", "out"}, 2, "tamsel-cli: extra operand 'out'\n" + kTryHelp},
    {"unknown line end",
     {"--eol", "cr", "in", "out"},
     2,
     "tamsel-cli: invalid argument 'cr' for '--eol'\nValid arguments are:\n  - 'auto'\n  - 'crlf'\n  - 'lf'\n  - "
     "'any'\n" +
         kTryHelp},
    {"line end without a value",
     {"in", "out", "--eol"},
     2,
     "tamsel-cli: option '--eol' requires an argument\n" + kTryHelp},
    {"a value for a flag",
     {"--quiet=no", "in", "out"},
     2,
     "tamsel-cli: option '--quiet' doesn't allow an argument\n" + kTryHelp},
    {"a value for an abbreviated flag",
     {"--qu=no", "in", "out"},
     2,
     "tamsel-cli: option '--quiet' doesn't allow an argument\n" + kTryHelp},
    {"an ambiguous abbreviation",
     {"--ke", "in", "out"},
     2,
     "tamsel-cli: option '--ke' is ambiguous; possibilities: '--keep' '--keep-empty'\n" + kTryHelp},
    {"an empty value is no value, and never the next argument",
     {"--temporary-directory=", "in", "out"},
     2,
     "tamsel-cli: invalid argument '' for '--temporary-directory'\nExpected a folder.\n" + kTryHelp},
    {"an empty file of removed lines",
     {"--removed", "", "in", "out"},
     2,
     "tamsel-cli: invalid argument '' for '--removed'\nExpected a file name, or - for standard output.\n" + kTryHelp},
    {"a size that is no size",
     {"--memory=abc", "in", "out"},
     2,
     "tamsel-cli: invalid argument 'abc' for '--memory'\nExpected a size: a number of bytes with K, M, G or T after "
     "it, as 400M or 2G.\n" +
         kTryHelp},
    {"a count that is no number",
     {"-f", "x", "in", "out"},
     2,
     "tamsel-cli: invalid argument 'x' for '--skip-fields'\nExpected a number of fields, as 2.\n" + kTryHelp},
    {"an occurrence that is neither",
     {"--keep=middle", "in", "out"},
     2,
     "tamsel-cli: invalid argument 'middle' for '--keep'\nValid arguments are:\n  - 'first'\n  - 'last'\n" + kTryHelp},
    {"a short option without its value",
     {"in", "out", "-w"},
     2,
     "tamsel-cli: option requires an argument -- 'w'\n" + kTryHelp},
    {"only repeated and only unique lines",
     {"-u", "in", "out", "-d"},
     2,
     "tamsel-cli: options '--repeated' and '--unique' are incompatible\n" + kTryHelp},
    {"appending the last occurrence",
     {"-a", "--keep=last", "in", "out"},
     2,
     "tamsel-cli: options '--append' and '--keep=last' are incompatible\n" + kTryHelp},
    {"appending counts",
     {"-ac", "in", "out"},
     2,
     "tamsel-cli: options '--append' and '--count' are incompatible\n" + kTryHelp},
    {"appending only unique lines",
     {"--append", "--unique", "in", "out"},
     2,
     "tamsel-cli: options '--append' and '--unique' are incompatible\n" + kTryHelp},
    {"a dry run that writes removed lines",
     {"-n", "--removed=removed", "in", "out"},
     2,
     "tamsel-cli: options '--dry-run' and '--removed' are incompatible\n" + kTryHelp},
    {"NUL-ended records and a line end",
     {"-z", "--eol=lf", "in", "out"},
     2,
     "tamsel-cli: options '--zero-terminated' and '--eol' are incompatible\n" + kTryHelp},
    {"appending to standard output",
     {"-a", "in"},
     2,
     "tamsel-cli: option '--append' needs a file as OUTPUT, not standard output\n" + kTryHelp},
    {"removed lines and the output both on standard output",
     {"--removed=-", "in", "-"},
     2,
     "tamsel-cli: '--removed=-' and OUTPUT cannot both be standard output\n" + kTryHelp},
    {"appending past the file size limit",
     {"-a", "in", "out"},
     1,
     "tamsel-cli: Cannot write output file \"out\": File too large\n",
     64 * 1024},
    {"removed lines when the output cannot be written: neither is made",
     {"--removed=removed", "in", "dir/none/out"},
     1,
     "tamsel-cli: Cannot write output file \"dir/none/out\": No such file or directory\n"},
    {"a dry run of a missing input",
     {"-n", "missing", "out"},
     1,
     "tamsel-cli: Cannot open input file \"missing\": No such file or directory\n"},
};

// Large enough that writing it can pass the 64 * 1024 byte limit of the file-size cases, making
// the write fail part way.
std::string LargeDistinctInput() { return tamsel::testing::DistinctLines(20'000, "line "); }

TEST(TamselCli, EveryFailureExplainsItselfAndLeavesTheOutputAlone) {
    const std::string oldOutput = "old line\r\nkept byte for byte\r\n";
    for (const FailureCase& failure : kFailureCases) {
        SCOPED_TRACE(failure.name);
        TempDir dir;
        ::mkdir((dir / "dir").c_str(), 0700);
        WriteFile(dir / "in", LargeDistinctInput());
        WriteFile(dir / "--in", "a\r\n");
        WriteFile(dir / "out", oldOutput);
        // Standard input is empty in every failure case, so "-" as INPUT only matters when its
        // descriptor is closed.
        const Outcome outcome = RunCli({failure.arguments, "", failure.fileSizeLimit, failure.closed}, dir);
        EXPECT_EQ(outcome.status, failure.status);
        // Nothing may reach standard output, even when the run fails after the counts would be
        // due.
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, failure.message);
        // The output must come through byte for byte, including when the write failed part way or
        // the run was a dry run.
        EXPECT_EQ(ReadFile(dir / "out"), oldOutput);
        // The list must match exactly: any newly made output, removed-lines file or leftover
        // temporary copy adds a name and fails.
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"--in", "dir", "in", "out", "stderr", "stdin", "stdout"}))
            << "no file created, no temporary file left";
    }
}

// Ctrl-C while the output is being written: the old output stays, the
// partial copy goes, and the program ends by the signal.
TEST(TamselCli, InterruptedWhileWritingLeavesTheOldOutputAndNoPartialCopy) {
    TempDir dir;
    // Two million lines make the write last long enough for the loop below to catch it while it is
    // under way.
    WriteFile(dir / "in", tamsel::testing::DistinctLines(2'000'000, "line "));
    WriteFile(dir / "out", "old\r\n");
    const StreamFile discard("/dev/null", O_WRONLY);
    // The counts go to /dev/null; this test does not use RunCli, so the folder holds only "in" and
    // "out" before the run.
    const pid_t child = StartProgram({TAMSEL_CLI, dir / "in", dir / "out"}, {.out = discard.fd()});
    // The loop waits every 100 microseconds until a third name appears in the folder, the copy
    // being written, or until the child has already ended; only then is SIGINT sent.
    int status = 0;
    while (dir.Names().size() < 3 && ::waitpid(child, &status, WNOHANG) == 0) ::usleep(100);
    ::kill(child, SIGINT);
    ::waitpid(child, &status, 0);
    // The program must end by the signal itself, not with an ordinary exit status after handling
    // it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(ReadFile(dir / "out"), "old\r\n");
    // The partial copy must be gone, leaving just the two starting files.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "out"}));
}

TEST(TamselCli, HelpAndVersionGoToStandardOutputInLongAndShortForm) {
    TempDir dir;
    const Outcome help = RunCli({{"--help"}}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // Only the start of the usage line is fixed; the rest of the help text may change.
    EXPECT_TRUE(help.out.starts_with("Usage: tamsel-cli [OPTION]... [INPUT [OUTPUT]]\n")) << help.out;
    // Each entry checks an option's spelling and its indentation in the option column, such as the
    // short form before the long one.
    for (const char* option : {"      --eol=END  ", "  -q, --quiet  ", "  -h, --help  ", "  -V, --version  "}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const Outcome version = RunCli({{"--version"}}, dir);
    EXPECT_EQ(version.status, 0);
    // TAMSEL_VERSION is a string macro from the build, joined to the literal at compile time.
    EXPECT_EQ(version.out, "tamsel-cli " TAMSEL_VERSION "\n");
    // The short forms must give output identical to the long ones.
    EXPECT_EQ(RunCli({{"-h"}}, dir).out, help.out);
    EXPECT_EQ(RunCli({{"-V"}}, dir).out, version.out);
}

// Each group of options, alone and combined, in memory and past a tiny
// memory budget, against the plain run: the output, the removed lines and
// the counts.
struct OptionsCase {
    std::vector<std::string> arguments;
    // The same request made of the plain run directly, which the tool's files are checked against.
    tamsel::RunOptions options;  // what they ask of the plain run
};

TEST(TamselCli, EachGroupOfOptionsAgreesWithThePlainRunInMemoryAndPastIt) {
    using tamsel::Keep;
    using tamsel::LineEndChoice;
    using tamsel::Only;
    // The first line ends in CR LF while the rest mostly end in LF, and the text has case, leading
    // spaces, a trailing space, empty lines and non-ASCII letters, so each rule gets something to
    // act on.
    const std::string input =
        "10:01 Start\r\n10:02 start\n  10:03 stop \n\n10:04 START\n10:05 \xc3\x84rger\n10:06 \xc3\xa4rger\n"
        "10:07 stop\n\n10:08 end";
    // Cases with no --eol leave the tool on its automatic line end, which the plain run gets as
    // FirstInText.
    const auto firstEndDecides = [](tamsel::RunOptions options) {
        options.lineEnd = LineEndChoice::FirstInText;
        return options;
    };
    // Each group pairs command-line spellings, bundled, abbreviated and separate, with the
    // RunOptions they must mean; "-tf1" is -t plus -f 1.
    const std::vector<std::pair<const char*, std::vector<OptionsCase>>> groups = {
        {"what makes two lines the same",
         {{{"-t"}, firstEndDecides({.rule = {.trim = true}})},
          {{"-f", "1"}, firstEndDecides({.rule = {.skipFields = 1}})},
          {{"--skip-fields=1", "-i"}, firstEndDecides({.rule = {.skipFields = 1, .ignoreCase = true}})},
          {{"-s", "3", "-w", "2"}, firstEndDecides({.rule = {.skipChars = 3, .checkChars = 2}})},
          {{"-tf1", "--ignore-case"}, firstEndDecides({.rule = {.trim = true, .skipFields = 1, .ignoreCase = true}})}}},
        {"which lines are written",
         {{{"-f1", "--keep=last"}, firstEndDecides({.rule = {.skipFields = 1}, .selection = {.keep = Keep::Last}})},
          {{"-f1", "-d"}, firstEndDecides({.rule = {.skipFields = 1}, .selection = {.only = Only::Repeated}})},
          {{"-f1", "-u"}, firstEndDecides({.rule = {.skipFields = 1}, .selection = {.only = Only::Unique}})},
          {{"-c", "-d", "-i", "--keep=last", "-f1"},
           firstEndDecides({.rule = {.skipFields = 1, .ignoreCase = true},
                            .selection = {.keep = Keep::Last, .only = Only::Repeated, .counts = true}})},
          {{"--keep-empty", "-c"}, firstEndDecides({.selection = {.counts = true}, .keepEmpty = true})}}},
        {"how lines end",
         {{{"--eol=any", "-f1", "-i"},
           {.lineEnd = LineEndChoice::LfOrCrLf, .rule = {.skipFields = 1, .ignoreCase = true}}},
          {{"--eol", "crlf", "-f1"}, {.lineEnd = LineEndChoice::CrLf, .rule = {.skipFields = 1}}},
          {{"-z"}, {.lineEnd = LineEndChoice::Nul}}}},
    };
    // Each case runs twice, once in memory and once past memory.
    for (const auto& [group, cases] : groups) {
        for (const OptionsCase& c : cases) {
            // The expected result is computed once per case and used for both runs.
            const tamsel::testing::PlainResult plain = tamsel::testing::PlainRun(input, c.options);
            for (const bool pastMemory : {false, true}) {
                SCOPED_TRACE(::testing::Message() << group << ": " << ::testing::PrintToString(c.arguments)
                                                  << (pastMemory ? ", past memory" : ""));
                TempDir dir;
                WriteFile(dir / "in", input);
                std::vector<std::string> arguments = c.arguments;
                // --removed writes the dropped lines to "removed" for comparison, and -q keeps the
                // counts off standard output.
                arguments.insert(arguments.end(), {"--removed=removed", "-q", "in", "out"});
                // A budget of 64 bytes is far smaller than the input, so this run must work past
                // memory and still produce the same files.
                if (pastMemory) arguments.push_back("--memory=64");
                const Outcome outcome = RunCli({arguments}, dir);
                EXPECT_EQ(outcome.status, 0) << outcome.err;
                EXPECT_EQ(ReadFile(dir / "out"), plain.output);
                EXPECT_EQ(ReadFile(dir / "removed"), plain.removed);
            }
        }
    }
}

// Appending: the output's lines stay, the new ones follow, and the counts
// tell how many were appended.
TEST(TamselCli, AppendAddsOnlyTheLinesTheOutputLacks) {
    TempDir dir;
    // With -i, "B" matches the listed "b" and the second "c" repeats the first, so only c and d
    // are new; the appended lines follow "b", which gains an LF first.
    WriteFile(dir / "in", "b\nc\nB\nd\nc\n");
    WriteFile(dir / "list", "a\nb");
    const Outcome outcome = RunCli({{"--append", "-i", "in", "list"}}, dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFile(dir / "list"), "a\nb\nc\nd\n");
    // The input gives 6 pieces (b, c, B, d, c and the empty one after the last LF); 2 are appended
    // and 4 removed.
    EXPECT_EQ(outcome.out, "Loaded 5 lines.\nRemaining lines: 2\nRemoved: 4\n");
    // Without -i, "B" differs from every line in the list and is appended after d; earlier lines
    // stay as they are.
    EXPECT_EQ(RunCli({{"-qa", "in", "list"}}, dir).status, 0);
    EXPECT_EQ(ReadFile(dir / "list"), "a\nb\nc\nd\nB\n") << "case matters without -i";
}

TEST(TamselCli, RemovedLinesOnStandardOutputSendTheCountsToStandardError) {
    TempDir dir;
    // The second "a" is the repeat that "--removed=-" prints; the removed count of 2 also includes
    // the empty piece.
    WriteFile(dir / "in", "a\nb\na\n\nc");
    const Outcome outcome = RunCli({{"--removed=-", "in", "out"}}, dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFile(dir / "out"), "a\nb\nc\n");
    // Standard output holds only the removed line, so the counts move to standard error.
    EXPECT_EQ(outcome.out, "a\n");
    EXPECT_EQ(outcome.err, "Loaded 4 lines.\nRemaining lines: 3\nRemoved: 2\n");
}

TEST(TamselCli, ADryRunPrintsTheCountsAndMakesNothing) {
    TempDir dir;
    WriteFile(dir / "in", "a\nb\na\n\nc");
    // A dry run may be combined with --keep=last and -c; only --removed and the like are refused
    // with it.
    const Outcome outcome = RunCli({{"--dry-run", "--keep=last", "-c", "in", "new"}}, dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "Loaded 4 lines.\nRemaining lines: 3\nRemoved: 2\n");
    // The output "new" is never created; only the input and the three stream files are present.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "stderr", "stdin", "stdout"}));
}

// A filter between a stream and standard output writes each new line as
// it comes: the output is read before the input ends.
TEST(TamselCli, AFilterWritesEachNewLineAsItComes) {
    int toCli[2], fromCli[2];
    // O_CLOEXEC keeps these pipe ends out of the program except where StartProgram places them on
    // its streams.
    ASSERT_EQ(::pipe2(toCli, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromCli, O_CLOEXEC), 0);
    // -i makes "error 1" the same line as "Error 1" in the exchange below.
    const pid_t child = StartProgram({TAMSEL_CLI, "-q", "-i"}, {.in = toCli[0], .out = fromCli[1]});
    ::close(toCli[0]);
    ::close(fromCli[1]);
    // What arrives on the output within a few seconds.
    const auto next = [&](std::size_t bytes) {
        std::string got;
        while (got.size() < bytes) {
            pollfd ready{fromCli[0], POLLIN, 0};
            // Waits at most 5 seconds for data; a stall ends the loop with what has arrived, so
            // the check fails instead of hanging.
            if (::poll(&ready, 1, 5000) != 1) break;
            char buffer[64];
            const ssize_t read = ::read(fromCli[0], buffer, sizeof buffer);
            // A return of 0 means the program closed its end of the pipe; the loop stops there.
            if (read <= 0) break;
            got.append(buffer, static_cast<std::size_t>(read));
        }
        return got;
    };
    const auto send = [&](const std::string& text) {
        // A short write would change what the program sees, so the test stops at once if the text
        // is not written in full.
        ASSERT_EQ(::write(toCli[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    send("Error 1\n");
    // The line must come back while the input is still open, which proves it was written before
    // the input ended.
    EXPECT_EQ(next(8), "Error 1\n");
    send("error 1\nError 2\n");
    // "error 1" repeats "Error 1" when case is ignored, so only "Error 2" arrives.
    EXPECT_EQ(next(8), "Error 2\n");
    ::close(toCli[1]);
    // Closing the parent's write end is what lets the program see the input end; the parent closed
    // its copy of the read end earlier, so the program's exit brings end of file here.
    EXPECT_EQ(next(1), "") << "nothing more once the input ends";
    // Exit status 0 once the input has ended and the program has finished.
    EXPECT_EQ(WaitForChild(child), 0);
    ::close(fromCli[0]);
}

}  // namespace
