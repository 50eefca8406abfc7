#include "removal/run/writes_aside.h"

#include <utility>

#include "removal/concurrency/work_aside.h"

namespace tamsel {

WritesAside::WritesAside(Sink write, RunHost& host) : write_(std::move(write)), host_(host) {
    spare_.reserve(kBatchesWaiting + 1);  // so that the writer never allocates
    writer_ = StartingThread([this] { return std::thread([this] { Serve(); }); });
}

WritesAside::~WritesAside() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void WritesAside::Write(std::string_view bytes) {
    filling_.push_back(bytes);
    fillingBytes_ += bytes.size();
    if (fillingBytes_ >= kProgressStep) HandOver();
}

void WritesAside::Finish() {
    if (!filling_.empty()) HandOver();
    WaitUntil([this] { return waiting_.empty() && !writing_; });
}

void WritesAside::HandOver() {
    WaitUntil([this] { return waiting_.size() < kBatchesWaiting; });
    Batch next;
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::exchange(filling_, {}));
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    changed_.notify_all();
    next.clear();
    filling_ = std::move(next);
    fillingBytes_ = 0;
}

template <class Done>
void WritesAside::WaitUntil(Done done) {
    std::unique_lock lock(mutex_);
    WaitTelling(
        lock, changed_, [&] { return failure_ || done(); }, [this] { host_.Waiting(); });
    if (failure_) std::rethrow_exception(failure_);
}

void WritesAside::Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        Batch batch = std::move(waiting_.front());
        waiting_.pop_front();
        writing_ = true;
        lock.unlock();
        std::exception_ptr failure;
        try {
            for (const std::string_view bytes : batch) write_(bytes);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        spare_.push_back(std::move(batch));
        changed_.notify_all();
        if (failure) {
            failure_ = failure;
            return;
        }
    }
}

}  // namespace tamsel
