// Every text tamsel-cli itself writes, in the form GNU tools use: help,
// version, usage errors, and the prefix of a failed run's reason.
#pragma once

#include <string>
#include <vector>

namespace tamsel::cli {

inline constexpr int kFailed = 1;
inline constexpr int kUsageError = 2;

// One option as --help lists it.
struct OptionHelp {
    std::string shortName;  // "-q", or empty
    std::string longName;   // "--quiet"
    std::string valueName;  // "END" for --eol=END, empty for a flag
    std::string description;
    std::string heading;  // of the group it is listed in
};

std::string HelpText(const std::vector<OptionHelp>& options);
std::string VersionText();

// "tamsel-cli: ‹problem›", then `hint` when there is one, then where to find
// help.
std::string UsageErrorText(const std::string& problem, const std::string& hint = "");

// The problems of a usage error. Options are named as given: "--eol", "-m".
std::string UnrecognizedOption(const std::string& argument);
std::string InvalidOption(char letter);
std::string ExtraOperand(const std::string& operand);
std::string MissingArgument(const std::string& option);
std::string ArgumentNotAllowed(const std::string& option);
std::string InvalidArgument(const std::string& value, const std::string& option);
std::string AmbiguousOption(const std::string& given, const std::vector<std::string>& candidates);
std::string IncompatibleOptions(const std::string& one, const std::string& other);
std::string NeedsAFile(const std::string& option, const std::string& operand);
std::string BothStandardOutput(const std::string& option);

// Hints that go with a problem.
std::string ValidArguments(const std::vector<std::string>& values);
// "Expected ‹what›.", as "a folder"; a number of what is `counted`; a size.
std::string Expected(const std::string& what);
std::string ExpectedNumber(const std::string& counted);
std::string ExpectedSize();
std::string DashNameHint(const std::string& name);

// "tamsel-cli: ‹reason›" and a line end, for a run that failed.
std::string RunFailedText(const std::string& reason);

}  // namespace tamsel::cli
