// Reading the whole input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "removal/removal_error.h"
#include "removal/text.h"

namespace tamsel {

// Creates `path` empty when nothing exists there; leaves an existing file alone.
void CreateIfMissing(const std::string& path);

// Bytes read so far and the size of the file (0 for a stream).
using ReadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads the whole file at `path`, or standard input for "-" when `dash` says
// so, telling `progress` after every few MiB. Throws RemovalError.
Text ReadWholeFile(const std::string& path, DashMeans dash, const ReadProgress& progress = {});

}  // namespace tamsel
