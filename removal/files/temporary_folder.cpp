/*
 * Chooses where temporary files go: the caller's folder, else a non-empty $TMPDIR, else /tmp.
 */
#include "removal/files/temporary_folder.h"

#include <cstdlib>

namespace tamsel {

std::string TemporaryFolder(std::string_view chosen) {
    if (!chosen.empty()) return std::string(chosen);
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

}  // namespace tamsel
