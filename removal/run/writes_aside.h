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
#include <string_view>
#include <thread>
#include <vector>

#include "removal/base/run_host.h"

namespace tamsel {

// The texts given to Write() go in batches of about kProgressStep bytes to a
// thread of its own, which hands them to `write` in order; they are not
// copied, so they must last until Finish() returns or the writes are
// destroyed (the calling thread then never reads them, nor waits for their
// pages to come from disk). At most kBatchesWaiting batches wait at once:
// while none is free, and while Finish() waits for the last, the calling
// thread calls the host's Waiting() every kTellEvery. A failure of `write` comes out of the next Write() or
// Finish() on the calling thread; a throw from Waiting() comes out there too,
// once the write in progress, if any, has ended. Destroyed before Finish(),
// it writes nothing more.
class WritesAside {
public:
    using Sink = std::function<void(std::string_view)>;
    static constexpr std::size_t kBatchesWaiting = 4;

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
    using Batch = std::vector<std::string_view>;
    Batch filling_;
    std::size_t fillingBytes_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> waiting_;
    std::vector<Batch> spare_;
    bool writing_ = false;  // a batch taken from waiting_ is being written
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread writer_;
};

}  // namespace tamsel
