// What tamsel-cli was asked to do: its options and file names, read from the
// command line the way GNU tools read theirs.
//
// To add an option: a field here and a row in kOptions (command_line.cpp)
// that sets it, and, when it cannot go with another, a row in kIncompatible
// there.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "removal/base/line_ends.h"
#include "removal/keys/line_rule.h"
#include "removal/tally/selection.h"

namespace tamsel::cli {

struct CommandLine {
    std::string input = "-";   // "-" is standard input
    std::string output = "-";  // "-" is standard output
    LineEndChoice lineEnd = LineEndChoice::FirstInText;
    LineRule rule;
    Selection selection;
    bool keepEmpty = false;
    std::string removed;  // empty: the removed lines go nowhere
    bool dryRun = false;
    bool append = false;
    bool quiet = false;
    std::uint64_t memory = 0;        // bytes; 0 leaves the engine's default
    std::string temporaryDirectory;  // empty leaves $TMPDIR or /tmp
};

// The program ends before any run: after --help or --version, or on a usage
// error, with these texts for its standard output and error.
struct EarlyExit {
    int status;
    std::string out;
    std::string err;
};

std::variant<CommandLine, EarlyExit> ParseCommandLine(int argc, const char* const* argv);

}  // namespace tamsel::cli
