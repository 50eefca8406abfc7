// tamsel-cli: the removal run of the Tamsel window for scripts, pipes and
// large files.
//
//   tamsel-cli [OPTION]... [INPUT [OUTPUT]]
//
// Exit status 0 on success, 1 when the run fails, 2 on a usage error.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <variant>

#include "cli/command_line.h"
#include "cli/command_line_host.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "removal/base/removal_error.h"
#include "removal/files/output_file.h"
#include "removal/run/removal_run.h"
#include "removal/system/standard_streams.h"

using namespace tamsel;

namespace {

// A stream the run needs that was closed at start fails the run before
// anything is read or written.
void RequireStreams(const ClosedStreams& closed, const cli::CommandLine& arguments, std::FILE* results) {
    const FileName input{arguments.input, DashMeans::StandardStream};
    const FileName output{arguments.output, DashMeans::StandardStream};
    if (closed.input && input.IsStandardStream()) FailOn("Cannot read", Subject("input", input), EBADF);
    if (closed.output && output.IsStandardStream()) FailOn("Cannot write", Subject("output", output), EBADF);
    if ((closed.output && results == stdout) || (closed.error && results == stderr)) {
        FailOn("Cannot print", "the counts", EBADF);
    }
}

// A file named as standard output, as - or by another name (/dev/stdout,
// /proc/self/fd/1).
bool NamesStandardOutput(const std::string& output) {
    struct stat named {
    }, standard{};
    return output == "-" ||
           (!output.empty() && (::stat(output.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &standard) == 0 &&
                                named.st_dev == standard.st_dev && named.st_ino == standard.st_ino));
}

}  // namespace

int main(int argc, char** argv) {
    const ClosedStreams closed = HoldClosedStandardStreams();
    const auto parsed = cli::ParseCommandLine(argc, argv);
    if (const auto* exit = std::get_if<cli::EarlyExit>(&parsed)) {
        std::fputs(exit->out.c_str(), stdout);
        std::fputs(exit->err.c_str(), stderr);
        return exit->status;
    }
    const cli::CommandLine& arguments = std::get<cli::CommandLine>(parsed);
    RemovePendingOutputOnSignals();

    cli::ProgressLine progress(STDERR_FILENO);
    // Text typed at the terminal would be drawn over.
    if (arguments.input == "-" && ::isatty(STDIN_FILENO) == 1) progress.Stop();
    // The counts share no stream with the kept or the removed lines.
    const bool linesOnStandardOutput = NamesStandardOutput(arguments.output) && !arguments.dryRun;
    const bool removedOnStandardOutput = NamesStandardOutput(arguments.removed);
    std::FILE* results = arguments.quiet ? nullptr : linesOnStandardOutput || removedOnStandardOutput ? stderr : stdout;
    cli::CommandLineHost host(arguments.input, arguments.output, progress, results);
    const RunOptions options{
        .lineEnd = arguments.lineEnd,
        .createMissingInput = false,  // a mistyped name must not quietly give an empty output
        .dash = DashMeans::StandardStream,
        .memoryBudget = arguments.memory,
        .temporaryFolder = arguments.temporaryDirectory,
        .rule = arguments.rule,
        .selection = arguments.selection,
        .keepEmpty = arguments.keepEmpty,
        .removed = arguments.removed,
        .dryRun = arguments.dryRun,
        .append = arguments.append,
        .writeAsLinesCome = linesOnStandardOutput,
    };
    LineStore store;
    try {
        RequireStreams(closed, arguments, results);
        RemoveDuplicates(store, host, options);
        if (options.dryRun) host.PrintCounts();
    } catch (const std::exception& error) {
        progress.Erase();
        std::fputs(cli::RunFailedText(error.what()).c_str(), stderr);
        return cli::kFailed;
    }
    return 0;
}
