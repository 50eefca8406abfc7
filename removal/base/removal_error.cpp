/*
 * Builds the text of every run error and throws it as a RemovalError: Subject and ScratchSubject
 * name the file, and each Fail function joins verb, subject and reason into one message.
 */
#include "removal/base/removal_error.h"

#include <cstring>

namespace tamsel {

std::string Subject(const char* kind, const FileName& file) {
    // For example, {"-", StandardStream} gives "standard input", but {"-", AFile} gives `input
    // file "-"`.
    if (file.IsStandardStream()) return std::string("standard ") + kind;
    return std::string(kind) + " file \"" + file.path + "\"";
}

std::string ScratchSubject(const std::string& folder) { return "temporary file in folder \"" + folder + "\""; }

void FailOn(const char* verb, const std::string& subject, int error) {
    // strerror turns the error number into the system's reason text.
    throw RemovalError(std::string(verb) + " " + subject + ": " + std::strerror(error));
}

void FailBecause(const char* verb, const std::string& subject, const std::string& reason) {
    throw RemovalError(std::string(verb) + " " + subject + ": " + reason);
}

void FailForChange(const std::string& subject) {
    FailBecause("Cannot read", subject, "it changed while it was being read");
}

void FailForMemory(const char* what, const std::string& subject) {
    throw RemovalError(std::string("Not enough memory to ") + what + " " + subject + ".");
}

void RequirePath(const std::string& path, const char* kind) {
    // Only an empty path fails here; a path of spaces passes.
    if (path.empty()) throw RemovalError(std::string("No ") + kind + " file given.");
}

}  // namespace tamsel
