// Writing the output on a thread of its own: a write may wait long for the
// system (a kernel that holds back a writer while dirty pages reach a busy
// disk, input pages read back from it), and meanwhile the run's thread must
// keep telling its host.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "removal/base/run_host.h"
#include "removal/base/sizes.h"
#include "removal/concurrency/bounded_queue.h"
#include "removal/concurrency/worker_group.h"

namespace tamsel {

// The texts given to Write() go in batches of about kWriteBatch bytes to a
// writer thread, which hands them to `write` in order; they are not copied,
// so they must last until Finish() returns or the writes are destroyed (the
// calling thread then never reads them, nor waits for their pages to come
// from disk). At most kBatchesWaiting batches wait at once: while none is
// free, and while Finish() waits for the last, the calling thread calls the
// host's Waiting() every kTellEvery. A failure of `write` comes out of the
// next Write() or Finish() on the calling thread; a throw from Waiting()
// comes out there too, once the write in progress, if any, has ended.
// Destroyed before Finish(), it writes nothing more.
class WritesAside {
public:
    using Sink = std::function<void(std::string_view)>;
    static constexpr std::size_t kBatchesWaiting = 4;
    static constexpr std::size_t kWriteBatch = kMiB;
    static constexpr std::size_t kCopyRoom = 64 * kKiB;

    WritesAside(Sink write, RunHost& host);
    ~WritesAside();
    WritesAside(const WritesAside&) = delete;
    WritesAside& operator=(const WritesAside&) = delete;

    void Write(std::string_view bytes);
    // The same for bytes that need not last (up to kCopyRoom at a time):
    // they are copied into the batch.
    void WriteCopy(std::string_view bytes);
    // Returns once every byte is written.
    void Finish();

private:
    struct Batch {
        std::vector<std::string_view> views;
        std::string copies;  // what WriteCopy was given, which views point into
    };

    void HandOver();
    void Serve();
    void Tell() { host_.Waiting(); }

    const Sink write_;
    RunHost& host_;
    Batch filling_;
    std::size_t fillingBytes_ = 0;
    BoundedQueue<Batch> waiting_{kBatchesWaiting};
    // Batches written, given back to be filled again, so that the writer
    // never allocates.
    BoundedQueue<Batch> spare_{kBatchesWaiting + 1};
    WorkerGroup writer_;
};

}  // namespace tamsel
