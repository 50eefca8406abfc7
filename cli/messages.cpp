#include "cli/messages.h"

#include <algorithm>

namespace tamsel::cli {
namespace {

constexpr const char* kProgram = "tamsel-cli";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

constexpr const char* kHelpIntroduction =
    "Usage: tamsel-cli [OPTION]... [INPUT [OUTPUT]]\n"
    "Write every distinct non-empty line of INPUT to OUTPUT once, in the order in\n"
    "which each first occurs. Lines are compared byte for byte.\n"
    "\n"
    "With no INPUT, or when INPUT is -, read standard input; with no OUTPUT, or\n"
    "when OUTPUT is -, write to standard output. Names that begin with - go\n"
    "after --, as in: tamsel-cli -- -in.txt out.txt\n"
    "\n";

constexpr const char* kHelpDetails =
    "\n"
    "END is how lines end. auto splits at CR LF when the first line end of INPUT\n"
    "is CR LF, or when INPUT has no line end, and at LF otherwise: a file with\n"
    "mixed line ends follows its first one. crlf splits at CR LF only, as the\n"
    "Tamsel window does, and lf at LF alone. A CR or LF that is not part of a line\n"
    "end stays in its line. Every kept line is written with the line end split at.\n"
    "\n"
    "The counts of loaded, remaining and removed lines go to standard output, or\n"
    "to standard error when OUTPUT is standard output.\n"
    "\n"
    "Exit status: 0 on success, 1 when the run fails, 2 on a usage error.\n";

// "  -q, --quiet" or "      --eol=END".
std::string OptionColumn(const OptionHelp& option) {
    std::string names = option.shortName.empty() ? "    " : option.shortName + ", ";
    names += option.longName;
    if (!option.valueName.empty()) names += "=" + option.valueName;
    return "  " + names;
}

}  // namespace

std::string HelpText(const std::vector<OptionHelp>& options) {
    std::size_t width = 0;
    for (const OptionHelp& option : options) width = std::max(width, OptionColumn(option).size());
    std::string text = kHelpIntroduction;
    for (const OptionHelp& option : options) {
        std::string column = OptionColumn(option);
        column.resize(width + 2, ' ');
        text += column + option.description + "\n";
    }
    return text + kHelpDetails;
}

std::string VersionText() { return std::string(kProgram) + " " TAMSEL_VERSION "\n"; }

std::string UsageErrorText(const std::string& problem, const std::string& hint) {
    std::string text = std::string(kProgram) + ": " + problem + "\n";
    if (!hint.empty()) text += hint + "\n";
    return text + "Try '" + kProgram + " --help' for more information.\n";
}

std::string UnrecognizedOption(const std::string& argument) { return "unrecognized option " + Quoted(argument); }

std::string InvalidOption(char letter) { return "invalid option -- " + Quoted(std::string(1, letter)); }

std::string ExtraOperand(const std::string& operand) { return "extra operand " + Quoted(operand); }

std::string MissingArgument(const std::string& option) {
    if (option.starts_with("--")) return "option " + Quoted(option) + " requires an argument";
    return "option requires an argument -- " + Quoted(option.substr(1));
}

std::string ArgumentNotAllowed(const std::string& option) {
    return "option " + Quoted(option) + " doesn't allow an argument";
}

std::string InvalidArgument(const std::string& value, const std::string& option) {
    return "invalid argument " + Quoted(value) + " for " + Quoted(option);
}

std::string ValidArguments(const std::vector<std::string>& values) {
    std::string text = "Valid arguments are:";
    for (const std::string& value : values) text += "\n  - " + Quoted(value);
    return text;
}

std::string DashNameHint(const std::string& name) {
    return "To use " + Quoted(name) + " as a file name, put -- before it.";
}

std::string RunFailedText(const std::string& reason) { return std::string(kProgram) + ": " + reason + "\n"; }

}  // namespace tamsel::cli
