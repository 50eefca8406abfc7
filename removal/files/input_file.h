// Reading the whole input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "removal/base/file_name.h"
#include "removal/base/sizes.h"
#include "removal/base/text.h"
#include "removal/files/input_watch.h"

namespace tamsel {

// Creates `path` empty when nothing exists there; leaves an existing file alone.
void CreateIfMissing(const std::string& path);

// Told of the bytes that have just arrived, and of the size of the file (0 for
// a stream, or for a file that turns out to hold more than it reported).
using OnRead = std::function<void(std::string_view arrived, std::uint64_t total)>;

// Where a stream goes once it outgrows memory: into a temporary file in
// `folder`, which is then mapped.
struct StreamSpool {
    std::uint64_t keepInMemoryUpTo = UINT64_MAX;
    std::string folder;
};

// Takes in the whole of `file`, telling `onRead` after every step of at most
// kReadChunk bytes. A regular file is mapped; what cannot be mapped is read,
// and spooled as `spool` says when it is large. `watch`, when given, is set
// to watch a regular file for changes while the run goes on. Throws
// RemovalError, naming the file as a file of that `kind` ("input",
// "output").
Text ReadWholeFile(const FileName& file, const OnRead& onRead = {}, const StreamSpool& spool = {},
                   InputWatch* watch = nullptr, const char* kind = "input");

// Whether every page of `bytes` is in memory, so that reading them waits for
// no disk; a step of a mapped file may still be on it.
bool InMemory(std::string_view bytes);
// Reads every page of `bytes` into memory.
void BringIntoMemory(std::string_view bytes);

// Small enough for a run to report its progress every MiB, as a window needs
// to stay responsive; large enough that a read costs no more than its copy.
inline constexpr std::size_t kReadChunk = kMiB;

}  // namespace tamsel
