// tamsel-cli: the removal run of the Tamsel window for scripts, pipes and
// large files.
//
//   tamsel-cli [--eol crlf|lf] [--quiet] INPUT OUTPUT
//
// Exit status 0 on success, 1 when the run fails, 2 on a usage error.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/command_line_host.h"
#include "cli/progress_line.h"
#include "removal/output_file.h"
#include "removal/removal_run.h"

namespace {

using namespace tamsel;

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "Usage: tamsel-cli [--eol crlf|lf] [--quiet] INPUT OUTPUT\n"
    "Try 'tamsel-cli --help' for more information.\n";

struct Arguments {
    std::string input;
    std::string output;
    std::string eol = "crlf";
    bool quiet = false;
};

// Fills `arguments`, or gives the exit status when the program is to end here
// (after --help, --version or a usage error).
std::optional<int> Parse(int argc, char** argv, Arguments& arguments) {
    CLI::App app{
        "Removes repeated lines from a text file: OUTPUT receives every distinct non-empty line of INPUT "
        "once, in the order in which each first occurs. \"-\" stands for standard input or output.",
        "tamsel-cli"};
    app.set_help_flag("--help", "Print this help and exit");
    app.set_version_flag("--version", "tamsel-cli " TAMSEL_VERSION, "Print the version and exit");
    app.add_option("--eol", arguments.eol, "Line ends: crlf (the default) or lf")
        ->check(CLI::IsMember({"crlf", "lf"}).description(""))
        ->type_name("crlf|lf");
    app.add_flag("--quiet", arguments.quiet, "Print nothing on success");
    app.add_option("INPUT", arguments.input, "The file to read, or - for standard input")->required()->type_name("");
    app.add_option("OUTPUT", arguments.output, "The file to write, or - for standard output")
        ->required()
        ->type_name("");
    app.footer(
        "The three counts go to standard output, or to standard error when OUTPUT is -.\n"
        "Exit status: 0 on success, 1 when the run fails, 2 on a usage error.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "tamsel-cli: %s\n%s", error.what(), kUsage);
        return kUsageError;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (const auto exitStatus = Parse(argc, argv, arguments)) return *exitStatus;
    RemovePendingOutputOnSignals();

    cli::ProgressLine progress(STDERR_FILENO);
    // Text typed at the terminal would be drawn over.
    if (arguments.input == "-" && ::isatty(STDIN_FILENO) == 1) progress.Stop();
    std::FILE* results = arguments.quiet ? nullptr : arguments.output == "-" ? stderr : stdout;
    cli::CommandLineHost host(arguments.input, arguments.output, progress, results);
    const RunOptions options{
        .lineEnd = arguments.eol == "lf" ? LineEndChoice::Lf : LineEndChoice::CrLf,
        .createMissingInput = false,  // a mistyped name must not quietly give an empty output
        .dash = DashMeans::StandardStream,
    };
    LineStore store;
    try {
        RemoveDuplicates(store, host, options);
    } catch (const std::exception& error) {
        progress.Erase();
        std::fprintf(stderr, "tamsel-cli: %s\n", error.what());
        return kFailed;
    }
    return 0;
}
