// What tamsel-cli was asked to do: its options and file names, read from the
// command line the way GNU tools read theirs.
//
// To add an option: a field here, its definition in DefineOptions
// (command_line.cpp), and, when its value needs checking or converting, a
// step in Finish that reports a bad value with InvalidArgument (messages.h).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "removal/base/line_ends.h"

namespace tamsel::cli {

struct CommandLine {
    std::string input = "-";   // "-" is standard input
    std::string output = "-";  // "-" is standard output
    LineEndChoice lineEnd = LineEndChoice::FirstInText;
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
