// tamsel-cli: the removal run of the Tamsel window for scripts, pipes and
// large files.
//
//   tamsel-cli [OPTION]... [INPUT [OUTPUT]]
//
// Exit status 0 on success, 1 when the run fails, 2 on a usage error.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <variant>

#include "cli/command_line.h"
#include "cli/command_line_host.h"
#include "cli/messages.h"
#include "cli/progress_line.h"
#include "removal/files/output_file.h"
#include "removal/run/removal_run.h"

using namespace tamsel;

int main(int argc, char** argv) {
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
    // The counts share no stream with the kept lines.
    const bool linesOnStandardOutput = arguments.output == "-" && !arguments.dryRun;
    const bool removedOnStandardOutput = arguments.removed == "-";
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
        RemoveDuplicates(store, host, options);
        if (options.dryRun) host.PrintCounts();
    } catch (const std::exception& error) {
        progress.Erase();
        std::fputs(cli::RunFailedText(error.what()).c_str(), stderr);
        return cli::kFailed;
    }
    return 0;
}
