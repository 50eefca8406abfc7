/*
 * Builds every text tamsel-cli writes itself: help, version, usage errors and the reason for a
 * failed run. Each problem or hint function returns one phrase, and UsageErrorText joins a problem
 * and an optional hint under the program name. HelpText lays the options out in aligned columns
 * under their group headings, between a fixed introduction and fixed details. Quoted is the one
 * helper the phrases share, and no function keeps state between calls.
 */
#include "cli/messages.h"

#include <algorithm>

namespace tamsel::cli {
namespace {

constexpr const char* kProgram = "tamsel-cli";

// Wraps text in single quotes as it is, with no escaping, so a quote inside the text stays
// unchanged.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Printed before the option groups; kHelpDetails follows them.
constexpr const char* kHelpIntroduction =
    "Usage: tamsel-cli [OPTION]... [INPUT [OUTPUT]]\n"
    "Write every distinct non-empty line of INPUT to OUTPUT once, in the order in\n"
    "which each first occurs. Lines are compared byte for byte unless options\n"
    "say otherwise; whatever makes two lines the same, a line is written as it is.\n"
    "\n"
    "With no INPUT, or when INPUT is -, read standard input; with no OUTPUT, or\n"
    "when OUTPUT is -, write to standard output. Names that begin with - go\n"
    "after --, as in: tamsel-cli -- -in.txt out.txt\n"
    "\n";

constexpr const char* kHelpDetails =
    "\n"
    "N counts fields or characters. A field is a run of blanks, then non-blanks; a\n"
    "character is a UTF-8 sequence, or one byte where the text is not valid UTF-8.\n"
    "\n"
    "END is how lines end. auto splits at CR LF when the first line end of INPUT\n"
    "is CR LF, and at LF otherwise: a file with mixed line ends follows its first\n"
    "one, and one with no line end is written with LF. crlf splits at CR LF only,\n"
    "as the Tamsel window does, and lf at LF alone; a CR or LF that is not part of\n"
    "a line end stays in its line, and every line is written with the line end\n"
    "split at. any splits at LF and at CR LF alike, the two comparing the same,\n"
    "and writes each line with its own. A last line without a line end gets the\n"
    "first one of INPUT.\n"
    "\n"
    "With --append, OUTPUT's own lines stay as they are and count as met already;\n"
    "a missing OUTPUT is created. When OUTPUT is standard output and INPUT is not\n"
    "a file, the first of each line is written as it comes, unless one of the\n"
    "options --count, --repeated and --unique waits for the end of INPUT.\n"
    "\n"
    "The counts of loaded, remaining and removed lines go to standard output, or\n"
    "to standard error when OUTPUT is standard output.\n"
    "\n"
    "Exit status: 0 on success, 1 when the run fails, 2 on a usage error.\n";

// "  -q, --quiet" or "      --eol=END".
std::string OptionColumn(const OptionHelp& option) {
    // Four spaces take the place of "-x, " so options without a letter line up with those that
    // have one: "  -q, --quiet" and "      --eol=END".
    std::string names = option.shortName.empty() ? "    " : option.shortName + ", ";
    names += option.longName;
    if (!option.valueName.empty()) names += "=" + option.valueName;
    return "  " + names;
}

}  // namespace

std::string HelpText(const std::vector<OptionHelp>& options) {
    std::size_t width = 0;
    // The widest column over all options is found first, so every description starts at the same
    // place.
    for (const OptionHelp& option : options) width = std::max(width, OptionColumn(option).size());
    std::string text = kHelpIntroduction;
    std::string heading;
    for (const OptionHelp& option : options) {
        // A heading is written whenever it differs from the previous option's, so options of one
        // group must be next to each other in `options`, or the heading appears again. A blank
        // line goes before every heading except the first.
        if (option.heading != heading) {
            if (!heading.empty()) text += '\n';
            text.append(option.heading).append(1, '\n');
            heading = option.heading;
        }
        std::string column = OptionColumn(option);
        // Because width is the widest column, resize only pads and never cuts, leaving at least
        // two spaces before the description. For example, with width 30, "  -q, --quiet" (13
        // characters) is padded to 32.
        column.resize(width + 2, ' ');
        text += column + option.description + "\n";
    }
    return text + kHelpDetails;
}

// TAMSEL_VERSION is joined to " " as a string literal at compile time, so it must expand to a
// string literal.
std::string VersionText() { return std::string(kProgram) + " " TAMSEL_VERSION "\n"; }

std::string UsageErrorText(const std::string& problem, const std::string& hint) {
    std::string text = std::string(kProgram) + ": " + problem + "\n";
    if (!hint.empty()) text += hint + "\n";
    // Every usage error ends with this pointer to --help, whether or not a hint was given.
    return text + "Try '" + kProgram + " --help' for more information.\n";
}

std::string UnrecognizedOption(const std::string& argument) { return "unrecognized option " + Quoted(argument); }

std::string InvalidOption(char letter) { return "invalid option -- " + Quoted(std::string(1, letter)); }

std::string ExtraOperand(const std::string& operand) { return "extra operand " + Quoted(operand); }

std::string MissingArgument(const std::string& option) {
    // A long option is quoted whole. A short one loses its dash, so "-f" gives "option requires an
    // argument -- 'f'".
    if (option.starts_with("--")) return "option " + Quoted(option) + " requires an argument";
    return "option requires an argument -- " + Quoted(option.substr(1));
}

std::string ArgumentNotAllowed(const std::string& option) {
    return "option " + Quoted(option) + " doesn't allow an argument";
}

std::string InvalidArgument(const std::string& value, const std::string& option) {
    return "invalid argument " + Quoted(value) + " for " + Quoted(option);
}

std::string AmbiguousOption(const std::string& given, const std::vector<std::string>& candidates) {
    std::string text = "option " + Quoted(given) + " is ambiguous; possibilities:";
    // Candidates are listed in the order given, each quoted and preceded by a space.
    for (const std::string& candidate : candidates) text.append(1, ' ').append(Quoted(candidate));
    return text;
}

std::string IncompatibleOptions(const std::string& one, const std::string& other) {
    return "options " + Quoted(one) + " and " + Quoted(other) + " are incompatible";
}

std::string NeedsAFile(const std::string& option, const std::string& operand) {
    return "option " + Quoted(option) + " needs a file as " + operand + ", not standard output";
}

std::string BothStandardOutput(const std::string& option) {
    return Quoted(option) + " and OUTPUT cannot both be standard output";
}

std::string ValidArguments(const std::vector<std::string>& values) {
    std::string text = "Valid arguments are:";
    // Each valid value goes on its own line, indented and led by "- ".
    for (const std::string& value : values) text += "\n  - " + Quoted(value);
    return text;
}

std::string Expected(const std::string& what) { return "Expected " + what + "."; }

std::string ExpectedNumber(const std::string& counted) { return "Expected a number of " + counted + ", as 2."; }

std::string ExpectedSize() { return "Expected a size: a number of bytes with K, M, G or T after it, as 400M or 2G."; }

std::string DashNameHint(const std::string& name) {
    return "To use " + Quoted(name) + " as a file name, put -- before it.";
}

// Unlike UsageErrorText, adds no pointer to --help, since the command line itself was valid.
std::string RunFailedText(const std::string& reason) { return std::string(kProgram) + ": " + reason + "\n"; }

}  // namespace tamsel::cli
