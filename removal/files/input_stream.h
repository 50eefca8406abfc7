// An input read as it comes, for a run that writes its lines as they arrive.
#pragma once

#include <cstddef>
#include <string>

#include "removal/base/file_name.h"

namespace tamsel {

// Whether `file` is a regular file (following links; standard input as it
// is); false when it cannot be told.
bool IsRegularFile(const FileName& file);

class InputStream {
public:
    // Opens `file`, or takes standard input; throws RemovalError.
    explicit InputStream(const FileName& file);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Reads what is there, up to `most` bytes, waiting for some when there
    // is none yet; 0 at the end. Throws RemovalError.
    std::size_t Read(char* into, std::size_t most);
    // Whether a read would give bytes (or find the end) without waiting.
    bool HasMoreNow() const;

private:
    std::string subject_;
    int fd_ = -1;
    bool owned_ = false;
};

}  // namespace tamsel
