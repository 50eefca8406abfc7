// Writing the output on a thread of its own: a write may wait long for the
// system (a kernel that holds back a writer while dirty pages reach a busy
// disk, input pages read back from it), and meanwhile the run's thread must
// keep telling its host.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "removal/removal_run.h"

namespace tamsel {

// The bytes given to Write() are copied into buffers of about kProgressStep
// bytes, which a thread of its own hands to `write` in order. At most
// kBuffersWaiting of them wait at once: while none is free, and while
// Finish() waits for the last, the calling thread calls the host's Waiting()
// every kHostWaitStep. A failure of `write` comes out of the next Write() or
// Finish() on the calling thread; a throw from Waiting() comes out there too,
// once the write in progress, if any, has ended. Destroyed before Finish(),
// it writes nothing more.
class WritesAside {
public:
    using Sink = std::function<void(std::string_view)>;
    static constexpr std::size_t kBuffersWaiting = 4;

    WritesAside(Sink write, RunHost& host);
    ~WritesAside();
    WritesAside(const WritesAside&) = delete;
    WritesAside& operator=(const WritesAside&) = delete;

    void Write(std::string_view bytes);
    // Returns once every byte is written.
    void Finish();

private:
    void HandOver();
    // Waits, telling the host, until `done` holds under the lock or the
    // writing failed; rethrows that failure.
    template <class Done>
    void WaitUntil(Done done);
    void Serve();

    const Sink write_;
    RunHost& host_;
    std::string filling_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_;
    std::vector<std::string> spare_;
    bool writing_ = false;  // a buffer taken from waiting_ is being written
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread writer_;
};

}  // namespace tamsel
