/*
 * Batches output texts on the calling thread and passes them through a bounded queue to one writer
 * thread, which hands each view to the sink in order. The writer then returns the emptied batch
 * through the spare queue so it can be refilled. Finish must follow the last Write: it hands over
 * the partial batch, closes the queue and waits while telling the host.
 */
#include "removal/run/writes_aside.h"

#include <utility>

namespace tamsel {

WritesAside::WritesAside(Sink write, RunHost& host)
    : write_(std::move(write)), host_(host), writer_(1, [this](unsigned, std::stop_token) { Serve(); }) {}

WritesAside::~WritesAside() { waiting_.Cancel(); }

void WritesAside::Write(std::string_view bytes) {
    filling_.views.push_back(bytes);
    fillingBytes_ += bytes.size();
    if (fillingBytes_ >= kWriteBatch) HandOver();
}

void WritesAside::WriteCopy(std::string_view bytes) {
    // Hands over first when the copies would pass kCopyRoom, so 60 KiB held plus 8 KiB new starts
    // a fresh batch.
    if (filling_.copies.size() + bytes.size() > kCopyRoom) HandOver();
    // Never past the room made here, so the views into it stay where they are.
    std::string& copies = filling_.copies;
    if (copies.capacity() < kCopyRoom) copies.reserve(kCopyRoom);
    copies.append(bytes);
    Write(std::string_view(copies).substr(copies.size() - bytes.size()));
}

void WritesAside::Finish() {
    if (!filling_.views.empty()) HandOver();
    waiting_.Close();
    writer_.Wait([this] { Tell(); });
}

void WritesAside::HandOver() {
    // Only a writer that failed refuses a batch.
    if (!waiting_.Push(std::exchange(filling_, {}), [this] { Tell(); })) writer_.RethrowEarlyEnd([this] { Tell(); });
    // A returned batch keeps its capacity. Without one, filling_ stays the empty batch left by the
    // exchange.
    if (std::optional<Batch> spare = spare_.TryPop()) {
        filling_ = std::move(*spare);
        filling_.views.clear();
        filling_.copies.clear();
    }
    fillingBytes_ = 0;
}

void WritesAside::Serve() {
    try {
        while (std::optional<Batch> batch = waiting_.Pop()) {
            for (const std::string_view bytes : batch->views) write_(bytes);
            spare_.Push(std::move(*batch));
        }
    } catch (...) {
        // Cancelling makes the calling thread's next Push fail rather than wait on a full queue.
        waiting_.Cancel();
        throw;
    }
}

}  // namespace tamsel
