#include "cli/command_line.h"

#include "removal/system/memory_budget.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "cli/messages.h"

namespace tamsel::cli {
namespace {

// A wrong command line, found while reading it.
struct UsageError {
    std::string problem;
    std::string hint = "";
};

// The arguments after the program's name.
using Arguments = std::vector<std::string>;

// CLI11 reads the command line; every text the user sees is ours. It keeps
// what it could not place (unknown options, operands beyond OUTPUT) with how
// it classified each, which tells an unknown option from an extra name.
class Parser final : public CLI::App {
public:
    Parser() : CLI::App("", "tamsel-cli") {
        allow_extras();
        option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last one given wins
    }

    void RejectLeftovers(const Arguments& arguments) const {
        for (const auto& [kind, argument] : missing_) RejectLeftover(kind, argument, arguments);
    }

    // "--quiet=yes": CLI11 would take the value; GNU tools refuse it.
    void RejectFlagValues(const Arguments& arguments) const {
        for (const std::string& argument : arguments) {
            if (argument == "--") return;
            const auto equals = argument.find('=');
            if (!argument.starts_with("--") || equals == std::string::npos) continue;
            const std::string option = argument.substr(0, equals);
            const CLI::Option* known = get_option_no_throw(option);
            if (known != nullptr && known->get_items_expected_max() == 0) throw UsageError{ArgumentNotAllowed(option)};
        }
    }

    std::vector<OptionHelp> Help() const {
        std::vector<OptionHelp> help;
        for (const CLI::Option* option : get_options([](const CLI::Option* o) { return o->nonpositional(); })) {
            const auto& shortNames = option->get_snames();
            help.push_back({shortNames.empty() ? "" : "-" + shortNames.front(), "--" + option->get_lnames().front(),
                            option->get_items_expected_max() == 0 ? "" : option->get_type_name(),
                            option->get_description()});
        }
        return help;
    }

private:
    static void RejectLeftover(CLI::detail::Classifier kind, const std::string& argument, const Arguments& arguments) {
        switch (kind) {
            case CLI::detail::Classifier::LONG:
                throw UsageError{UnrecognizedOption(argument), NamesAFile(argument) ? DashNameHint(argument) : ""};
            case CLI::detail::Classifier::SHORT: {
                // "-out.txt" reads as the options -o -u -t ...: more often a
                // name than a mistyped option. In "-qx" the "-x" left over
                // is no name the user gave.
                const bool given = std::ranges::find(arguments, argument) != arguments.end();
                throw UsageError{InvalidOption(argument[1]), given ? DashNameHint(argument) : ""};
            }
            case CLI::detail::Classifier::POSITIONAL_MARK:
                return;  // the "--" itself, kept here too
            default:
                throw UsageError{ExtraOperand(argument)};
        }
    }

    static bool NamesAFile(const std::string& name) {
        struct stat status;
        return ::lstat(name.c_str(), &status) == 0;
    }
};

// Option values as given, checked and converted by Finish.
struct GivenValues {
    std::string eol = "auto";
    std::string memory;
};

void DefineOptions(Parser& parser, CommandLine& line, GivenValues& given) {
    parser.add_option("--eol", given.eol, "split lines at END: auto (the default), crlf or lf")->type_name("END");
    parser.add_flag("-q,--quiet", line.quiet, "print no counts");
    parser.add_option("--memory", given.memory, "use at most SIZE (as 400M) of memory for lines")->type_name("SIZE");
    parser.add_option("--temporary-directory", line.temporaryDirectory, "put temporary files in DIR, not $TMPDIR")
        ->type_name("DIR");
    parser.set_help_flag("-h,--help", "display this help and exit");
    parser.set_version_flag("-V,--version", "", "output version information and exit");
    parser.add_option("INPUT", line.input);
    parser.add_option("OUTPUT", line.output);
}

LineEndChoice LineEndNamed(const std::string& name) {
    static const std::array<std::pair<std::string, LineEndChoice>, 3> kChoices{{
        {"auto", LineEndChoice::FirstInText},
        {"crlf", LineEndChoice::CrLf},
        {"lf", LineEndChoice::Lf},
    }};
    std::vector<std::string> names;
    for (const auto& [choiceName, choice] : kChoices) {
        if (name == choiceName) return choice;
        names.push_back(choiceName);
    }
    throw UsageError{InvalidArgument(name, "--eol"), ValidArguments(names)};
}

void Finish(const GivenValues& given, CommandLine& line) {
    line.lineEnd = LineEndNamed(given.eol);
    if (given.memory.empty()) return;
    const std::optional<std::uint64_t> bytes = ParseMemorySize(given.memory);
    if (!bytes) throw UsageError{InvalidArgument(given.memory, "--memory")};
    line.memory = *bytes;
}

// An option that takes a value came last, without one: "--eol", or "-qm"
// for a short option "-m".
std::string OptionMissingItsValue(const std::string& lastArgument) {
    if (lastArgument.starts_with("--")) return lastArgument.substr(0, lastArgument.find('='));
    return std::string("-") + lastArgument.back();
}

}  // namespace

std::variant<CommandLine, EarlyExit> ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    GivenValues given;
    Parser parser;
    DefineOptions(parser, line, given);
    const Arguments arguments(argv + 1, argv + argc);
    try {
        parser.RejectFlagValues(arguments);
        try {
            parser.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            return EarlyExit{0, HelpText(parser.Help()), ""};
        } catch (const CLI::CallForVersion&) {
            return EarlyExit{0, VersionText(), ""};
        } catch (const CLI::ArgumentMismatch&) {
            throw UsageError{MissingArgument(OptionMissingItsValue(arguments.back()))};
        }
        parser.RejectLeftovers(arguments);
        Finish(given, line);
    } catch (const UsageError& error) {
        return EarlyExit{kUsageError, "", UsageErrorText(error.problem, error.hint)};
    }
    return line;
}

}  // namespace tamsel::cli
