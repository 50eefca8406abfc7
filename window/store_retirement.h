// Frees the line store of an earlier run on a thread of its own, so that a new
// run starts at once: releasing the few hundred MB that a large input leaves
// in a store takes longer than the window may leave its events waiting.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>

#include "removal/concurrency/worker_group.h"
#include "removal/store/line_store.h"

class StoreRetirement {
public:
    StoreRetirement() = default;
    StoreRetirement(const StoreRetirement&) = delete;
    StoreRetirement& operator=(const StoreRetirement&) = delete;

    // Takes `store`, which nothing else touches any more, and frees it. One
    // store at a time: an earlier one still being freed is waited for, with
    // tell() called every few milliseconds meanwhile, so that at most one old
    // store lives beside the new one.
    template <class Tell>
    void Retire(std::unique_ptr<tamsel::LineStore> store, Tell&& tell) {
        if (freeing_) freeing_->Wait(tell);
        freeing_.reset();
        old_ = std::move(store);
        freeing_.emplace(1, [this](unsigned, std::stop_token) { old_.reset(); });
    }

private:
    std::unique_ptr<tamsel::LineStore> old_;
    // Last, so that it is waited for before the store it frees goes.
    std::optional<tamsel::WorkerGroup> freeing_;
};
