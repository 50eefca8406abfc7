// Work handed from one thread to another in order, with at most `capacity`
// items waiting: a producer that runs ahead waits for room, a consumer that
// has nothing waits for an item. A waiting thread that has a host to tell
// passes tell(), called every kTellEvery while it waits (see
// worker_group.h for the rule every thread follows). Room for every item is
// made at the start, so that handing items over never allocates.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "removal/concurrency/worker_group.h"

namespace tamsel {

template <class Item>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : slots_(capacity) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Adds `item` once there is room; false, taking nothing, once the queue
    // is closed or cancelled.
    template <class Tell>
    bool Push(Item item, Tell&& tell) {
        std::unique_lock lock(mutex_);
        WaitTelling(
            lock, changed_, [this] { return ended_ || count_ < slots_.size(); }, tell);
        if (ended_) return false;
        slots_[(first_ + count_++) % slots_.size()] = std::move(item);
        lock.unlock();
        changed_.notify_all();  // unlocked, so that the thread it wakes finds the lock free
        return true;
    }
    bool Push(Item item) {
        return Push(std::move(item), [] {});
    }

    // The next item, once there is one; nothing once the queue is closed and
    // drained, or cancelled.
    template <class Tell>
    std::optional<Item> Pop(Tell&& tell) {
        std::unique_lock lock(mutex_);
        WaitTelling(
            lock, changed_, [this] { return count_ > 0 || ended_; }, tell);
        std::optional<Item> item = TakeFront();
        lock.unlock();
        if (item) changed_.notify_all();
        return item;
    }
    std::optional<Item> Pop() {
        return Pop([] {});
    }
    // The next item if one is waiting, without waiting.
    std::optional<Item> TryPop() {
        std::unique_lock lock(mutex_);
        std::optional<Item> item = TakeFront();
        lock.unlock();
        if (item) changed_.notify_all();
        return item;
    }

    // No more items come: the producer is done. Pop still gives what waits.
    void Close() { End(false); }
    // Nothing more is taken or given: either side gives up. What waits is
    // dropped.
    void Cancel() { End(true); }

    // Closes `queue` as its scope ends, however it ends: a producer's last
    // word, so that its consumer never waits for an item that cannot come.
    class ClosingAtEnd {
    public:
        explicit ClosingAtEnd(BoundedQueue& queue) : queue_(queue) {}
        ~ClosingAtEnd() { queue_.Close(); }
        ClosingAtEnd(const ClosingAtEnd&) = delete;
        ClosingAtEnd& operator=(const ClosingAtEnd&) = delete;

    private:
        BoundedQueue& queue_;
    };

private:
    std::optional<Item> TakeFront() {
        if (count_ == 0) return std::nullopt;
        std::optional<Item> item = std::exchange(slots_[first_], std::nullopt);
        first_ = (first_ + 1) % slots_.size();
        --count_;
        return item;
    }

    void End(bool cancel) {
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
            if (cancel) {
                for (; count_ > 0; --count_, first_ = (first_ + 1) % slots_.size()) slots_[first_].reset();
            }
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Item>> slots_;  // a ring: count_ items from first_
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    bool ended_ = false;
};

}  // namespace tamsel
