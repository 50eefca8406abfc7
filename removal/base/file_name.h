// A file as a front end names it.
#pragma once

#include <string>

namespace tamsel {

// What "-" names: a file of that name (the window's boxes), or standard input
// or output (the command line).
enum class DashMeans { AFile, StandardStream };

struct FileName {
    std::string path;
    DashMeans dash = DashMeans::AFile;

    bool IsStandardStream() const { return dash == DashMeans::StandardStream && path == "-"; }
};

}  // namespace tamsel
