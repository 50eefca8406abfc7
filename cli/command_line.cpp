#include "cli/command_line.h"

#include "removal/system/memory_budget.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <set>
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

// What getopt_long gives for an option: its short letter, or one of these
// for an option that has none.
enum LongOnly : int { kKeep = 256, kKeepEmpty, kEol, kRemoved, kMemory, kTemporaryDirectory };
// Not an option of its own: --keep=last, for the options it cannot go with.
constexpr int kKeepLast = 512;

constexpr const char* kSameHeading = "What makes two lines the same (applied in this order):";
constexpr const char* kWrittenHeading = "Which lines are written:";
constexpr const char* kRecordsHeading = "How lines end:";
constexpr const char* kWhereHeading = "Where things go:";
constexpr const char* kResourcesHeading = "Memory and temporary files:";
constexpr const char* kOtherHeading = "Other:";

std::string LongName(int key);

// The values options take, checked: a bad one says what was expected.
template <class Value>
Value Choice(const std::string& value, int key, std::initializer_list<std::pair<const char*, Value>> choices) {
    std::vector<std::string> names;
    for (const auto& [name, choice] : choices) {
        if (value == name) return choice;
        names.push_back(name);
    }
    throw UsageError{InvalidArgument(value, LongName(key)), ValidArguments(names)};
}

std::uint64_t Number(const std::string& value, int key, const char* counted) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
        throw UsageError{InvalidArgument(value, LongName(key)), ExpectedNumber(counted)};
    }
    return number;
}

std::string Name(const std::string& value, int key, const char* named) {
    if (value.empty()) throw UsageError{InvalidArgument(value, LongName(key)), Expected(named)};
    return value;
}

std::uint64_t Size(const std::string& value, int key) {
    const std::optional<std::uint64_t> bytes = ParseMemorySize(value);
    if (!bytes) {
        throw UsageError{InvalidArgument(value, LongName(key)), ExpectedSize()};
    }
    return *bytes;
}

// Sets in `line` what an option says, given its value (empty for a flag)
// and its key.
using Apply = void (*)(const std::string& value, int key, CommandLine& line);

struct Option {
    int key;
    const char* name;   // the long name, without "--"
    const char* value;  // what its value is called in the help; null for a flag
    const char* heading;
    const char* description;
    Apply apply;  // null for --help and --version, which end the reading
};

// Every option, in the order --help lists them.
const std::vector<Option> kOptions = {
    {'t', "trim", nullptr, kSameHeading, "ignore blanks (spaces, tabs) at both ends",
     [](const std::string&, int, CommandLine& line) { line.rule.trim = true; }},
    {'f', "skip-fields", "N", kSameHeading, "ignore the first N fields",
     [](const std::string& value, int key, CommandLine& line) { line.rule.skipFields = Number(value, key, "fields"); }},
    {'s', "skip-chars", "N", kSameHeading, "then ignore N characters",
     [](const std::string& value, int key, CommandLine& line) {
         line.rule.skipChars = Number(value, key, "characters");
     }},
    {'w', "check-chars", "N", kSameHeading, "then compare at most N characters",
     [](const std::string& value, int key, CommandLine& line) {
         line.rule.checkChars = Number(value, key, "characters");
     }},
    {'i', "ignore-case", nullptr, kSameHeading, "then ignore case (Unicode case folding)",
     [](const std::string&, int, CommandLine& line) { line.rule.ignoreCase = true; }},
    {kKeep, "keep", "WHICH", kWrittenHeading, "the occurrence written: first (default) or last",
     [](const std::string& value, int key, CommandLine& line) {
         line.selection.keep = Choice(value, key, {std::pair{"first", Keep::First}, {"last", Keep::Last}});
     }},
    {'d', "repeated", nullptr, kWrittenHeading, "only lines that occur more than once",
     [](const std::string&, int, CommandLine& line) { line.selection.only = Only::Repeated; }},
    {'u', "unique", nullptr, kWrittenHeading, "only lines that occur exactly once",
     [](const std::string&, int, CommandLine& line) { line.selection.only = Only::Unique; }},
    {'c', "count", nullptr, kWrittenHeading, "prefix lines with how often they occur",
     [](const std::string&, int, CommandLine& line) { line.selection.counts = true; }},
    {kKeepEmpty, "keep-empty", nullptr, kWrittenHeading, "write every empty line where it stands",
     [](const std::string&, int, CommandLine& line) { line.keepEmpty = true; }},
    {kEol, "eol", "END", kRecordsHeading, "END: auto (the default), crlf, lf or any",
     [](const std::string& value, int key, CommandLine& line) {
         line.lineEnd = Choice(value, key,
                               {std::pair{"auto", LineEndChoice::FirstInText},
                                {"crlf", LineEndChoice::CrLf},
                                {"lf", LineEndChoice::Lf},
                                {"any", LineEndChoice::LfOrCrLf}});
     }},
    {'z', "zero-terminated", nullptr, kRecordsHeading, "records end at NUL, not at a line end",
     [](const std::string&, int, CommandLine& line) { line.lineEnd = LineEndChoice::Nul; }},
    {kRemoved, "removed", "FILE", kWhereHeading, "put the lines not written in FILE",
     [](const std::string& value, int key, CommandLine& line) {
         line.removed = Name(value, key, "a file name, or - for standard output");
     }},
    {'a', "append", nullptr, kWhereHeading, "add to OUTPUT only the lines it lacks",
     [](const std::string&, int, CommandLine& line) { line.append = true; }},
    {'n', "dry-run", nullptr, kWhereHeading, "read and count: write and create nothing",
     [](const std::string&, int, CommandLine& line) { line.dryRun = true; }},
    {'q', "quiet", nullptr, kWhereHeading, "print no counts",
     [](const std::string&, int, CommandLine& line) { line.quiet = true; }},
    {kMemory, "memory", "SIZE", kResourcesHeading, "use at most SIZE (as 400M) of memory for lines",
     [](const std::string& value, int key, CommandLine& line) { line.memory = Size(value, key); }},
    {kTemporaryDirectory, "temporary-directory", "DIR", kResourcesHeading, "put temporary files in DIR, not $TMPDIR",
     [](const std::string& value, int key, CommandLine& line) {
         line.temporaryDirectory = Name(value, key, "a folder");
     }},
    {'h', "help", nullptr, kOtherHeading, "display this help and exit", nullptr},
    {'V', "version", nullptr, kOtherHeading, "output version information and exit", nullptr},
};

// Options that cannot mean anything together.
const std::vector<std::pair<int, int>> kIncompatible = {
    {'d', 'u'}, {'a', kKeepLast}, {'a', 'c'}, {'a', 'd'}, {'a', 'u'}, {'n', kRemoved}, {'z', kEol},
};

const Option& OptionOf(int key) {
    return *std::ranges::find_if(kOptions, [key](const Option& option) { return option.key == key; });
}

std::string LongName(int key) { return key == kKeepLast ? "--keep=last" : std::string("--") + OptionOf(key).name; }

std::vector<OptionHelp> Help() {
    std::vector<OptionHelp> help;
    for (const Option& option : kOptions) {
        const bool hasLetter = option.key < kKeep;
        help.push_back({hasLetter ? std::string("-") + static_cast<char>(option.key) : "",
                        std::string("--") + option.name, option.value != nullptr ? option.value : "",
                        option.description, option.heading});
    }
    return help;
}

// The short letters and the long options as getopt_long takes them; a
// leading ':' tells a missing value from an unknown option.
struct GetoptTables {
    std::string letters = ":";
    std::vector<::option> longOptions;

    GetoptTables() {
        for (const Option& option : kOptions) {
            const int argument = option.value != nullptr ? required_argument : no_argument;
            longOptions.push_back({option.name, argument, nullptr, option.key});
            if (option.key >= kKeep) continue;
            letters += static_cast<char>(option.key);
            if (argument == required_argument) letters += ':';
        }
        longOptions.push_back({nullptr, 0, nullptr, 0});
    }
};

bool NamesAFile(const std::string& name) {
    struct stat status;
    return ::lstat(name.c_str(), &status) == 0;
}

// "--ke" may be --keep or --keep-empty.
std::vector<std::string> LongNamesStartingWith(const std::string& given) {
    const std::string prefix = given.substr(2, given.find('=') - 2);
    std::vector<std::string> names;
    for (const Option& option : kOptions) {
        if (std::string_view(option.name).starts_with(prefix)) names.push_back(std::string("--") + option.name);
    }
    return names;
}

// What getopt_long refused: `argument` is the argument it was reading,
// `letter` the option it recognised in it (0 for none).
UsageError Refused(const std::string& argument, int letter) {
    if (!argument.starts_with("--")) {
        // "-out.txt" reads as the options -o -u -t ...: more often a name
        // than a mistyped option. In "-qx" the "x" is no name the user gave.
        const bool aName = argument[1] == letter || NamesAFile(argument);
        return {InvalidOption(static_cast<char>(letter)), aName ? DashNameHint(argument) : ""};
    }
    if (letter != 0) return {ArgumentNotAllowed(LongName(letter))};
    const std::vector<std::string> candidates = LongNamesStartingWith(argument);
    if (candidates.size() > 1) return {AmbiguousOption(argument.substr(0, argument.find('=')), candidates)};
    return {UnrecognizedOption(argument), NamesAFile(argument) ? DashNameHint(argument) : ""};
}

UsageError MissingValue(const std::string& argument, int key) {
    return {MissingArgument(argument.starts_with("--") ? LongName(key) : std::string("-") + static_cast<char>(key))};
}

void RejectIncompatible(std::set<int> given, const CommandLine& line) {
    if (line.selection.keep == Keep::Last) given.insert(kKeepLast);
    for (const auto& [a, b] : kIncompatible) {
        if (given.contains(a) && given.contains(b)) throw UsageError{IncompatibleOptions(LongName(a), LongName(b))};
    }
}

void TakeOperands(const std::vector<std::string>& operands, CommandLine& line) {
    if (operands.size() > 2) throw UsageError{ExtraOperand(operands[2])};
    if (!operands.empty()) line.input = operands[0];
    if (operands.size() > 1) line.output = operands[1];
    if (line.append && line.output == "-") throw UsageError{NeedsAFile("--append", "OUTPUT")};
    if (line.removed == "-" && line.output == "-") throw UsageError{BothStandardOutput("--removed=-")};
}

// getopt_long reorders what it is given, as GNU tools let options follow
// names; these are copies it may reorder.
class Arguments {
public:
    Arguments(int argc, const char* const* argv) : texts_(argv, argv + argc) {
        for (std::string& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    int count() const { return static_cast<int>(texts_.size()); }
    char** pointers() { return pointers_.data(); }
    std::string At(int index) const { return pointers_[static_cast<std::size_t>(index)]; }
    // The first argument from `index` on that holds options: where
    // getopt_long reads next, past the names it leaves for later.
    std::string OptionsFrom(int index) const {
        for (auto at = static_cast<std::size_t>(index); at < texts_.size(); ++at) {
            const std::string_view text = pointers_[at];
            if (text.size() > 1 && text.starts_with('-')) return std::string(text);
        }
        return "";
    }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

}  // namespace

std::variant<CommandLine, EarlyExit> ParseCommandLine(int argc, const char* const* argv) {
    static const GetoptTables tables;
    CommandLine line;
    std::set<int> given;
    Arguments arguments(argc, argv);
    ::optind = 0;  // starts getopt_long afresh
    ::opterr = 0;  // the messages are ours
    try {
        for (;;) {
            // The argument to be read: the one optind is in ("-qx" after
            // the q), or the next that holds options.
            const std::string argument = arguments.OptionsFrom(std::max(::optind, 1));
            const int key = ::getopt_long(arguments.count(), arguments.pointers(), tables.letters.c_str(),
                                          tables.longOptions.data(), nullptr);
            if (key == -1) break;
            if (key == '?') throw Refused(argument, ::optopt);
            if (key == ':') throw MissingValue(argument, ::optopt);
            if (key == 'h') return EarlyExit{0, HelpText(Help()), ""};
            if (key == 'V') return EarlyExit{0, VersionText(), ""};
            given.insert(key);
            OptionOf(key).apply(::optarg != nullptr ? ::optarg : "", key, line);
        }
        std::vector<std::string> operands;
        for (int index = ::optind; index < arguments.count(); ++index) operands.push_back(arguments.At(index));
        RejectIncompatible(given, line);
        TakeOperands(operands, line);
    } catch (const UsageError& error) {
        return EarlyExit{kUsageError, "", UsageErrorText(error.problem, error.hint)};
    }
    return line;
}

}  // namespace tamsel::cli
