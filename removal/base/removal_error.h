// The one error a removal run raises, and the one place its messages are
// built: `Cannot write output file "/data/out.txt": File too large`, naming
// the failed operation, the file and the system's reason.
#pragma once

#include <stdexcept>
#include <string>

#include "removal/base/file_name.h"

namespace tamsel {

class RemovalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How messages name a file of the given kind ("input", "output"):
// `input file "/data/in.txt"`, or `standard input`.
std::string Subject(const char* kind, const FileName& file);

// How messages name a temporary file: `temporary file in folder "/tmp"`.
std::string ScratchSubject(const std::string& folder);

// "Cannot ‹verb› ‹subject›: ‹the system's reason for error›".
[[noreturn]] void FailOn(const char* verb, const std::string& subject, int error);

// "Cannot ‹verb› ‹subject›: ‹reason›", for a reason the system does not name.
[[noreturn]] void FailBecause(const char* verb, const std::string& subject, const std::string& reason);

// "Cannot read ‹subject›: it changed while it was being read", for an
// input whose contents changed under the run.
[[noreturn]] void FailForChange(const std::string& subject);

// "Not enough memory to ‹what› ‹subject›."
[[noreturn]] void FailForMemory(const char* what, const std::string& subject);

// "No ‹kind› file given." for an empty path.
void RequirePath(const std::string& path, const char* kind);

}  // namespace tamsel
