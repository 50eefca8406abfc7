// Frees the line store of an earlier run on a thread of its own, so that a new
// run starts at once: releasing the few hundred MB that a large input leaves
// in a store takes longer than the window may leave its events waiting.
#pragma once

#include <memory>
#include <thread>

#include "removal/store/line_store.h"

class StoreRetirement {
public:
    StoreRetirement() = default;
    StoreRetirement(const StoreRetirement&) = delete;
    StoreRetirement& operator=(const StoreRetirement&) = delete;
    ~StoreRetirement() { Wait(); }

    // Takes `store`, which nothing else touches any more, and frees it. One
    // store at a time: an earlier one still being freed is waited for, so
    // that at most one old store lives beside the new one.
    void Retire(std::unique_ptr<tamsel::LineStore> store) {
        Wait();
        freeing_ = std::thread([old = std::move(store)]() mutable { old.reset(); });
    }

private:
    void Wait() {
        if (freeing_.joinable()) freeing_.join();
    }

    std::thread freeing_;
};
