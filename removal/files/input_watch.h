// An input that changes while a run reads it: a mapped file cut short
// raises SIGBUS where its pages are gone, and one rewritten or grown no
// longer holds what was read.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace tamsel {

// Guards an input's mapping of `size` bytes at `address`: a read of a page
// the file no longer reaches, once it is cut short, finds zeros rather than
// ending the process, and InputWatch::Check() then reports the change. False
// when no more mappings can be guarded (the file is then read instead).
bool GuardMapping(const void* address, std::size_t size);
// Before the mapping goes.
void UnguardMapping(const void* address) noexcept;

// The input as it was opened, to tell whether it changed while a run read
// it. Watches nothing when made empty (a stream, which cannot change behind
// the run).
class InputWatch {
public:
    InputWatch() = default;
    // Watches the regular file open as `fd`, which messages name `subject`.
    InputWatch(int fd, std::string subject);
    ~InputWatch();
    InputWatch(InputWatch&& other) noexcept;
    InputWatch& operator=(InputWatch&& other) noexcept;

    // Throws RemovalError, `Cannot read ‹subject›: it changed while it was
    // being read`, when the file's size or modification time is no longer
    // what it was, or a read of a guarded mapping found its end gone.
    void Check() const;

private:
    int fd_ = -1;
    std::string subject_;
    struct stat opened_ {};
    unsigned faultsBefore_ = 0;
};

// Runs `steps`, which read the input `watch` watches: a failure that a change
// of the input caused (a write from a mapping cut short, say) is reported as
// that change.
template <class Steps>
void Watching(const InputWatch& watch, Steps&& steps) {
    try {
        steps();
    } catch (...) {
        watch.Check();
        throw;
    }
}

}  // namespace tamsel
