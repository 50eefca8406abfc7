// Work that may take long (syncing a large file to a busy disk) done on a
// thread of its own, while the thread that waits for it keeps telling
// whoever must not be left unattended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <new>
#include <system_error>

namespace tamsel {

// How often a waiting thread tells: well within the 50 ms a window may leave
// its events waiting.
inline constexpr std::chrono::milliseconds kTellEvery{5};

// Returns what start() returns, a thread it starts (std::thread, or
// std::async's future). A thread that cannot be started, for want of memory
// for its stack, throws std::bad_alloc, which a run reports as too little
// memory.
template <class Start>
auto StartingThread(Start start) -> decltype(start()) {
    try {
        return start();
    } catch (const std::system_error&) {
        throw std::bad_alloc();
    }
}

// Waits on `changed` until ready() holds, calling tell() every kTellEvery
// meanwhile, with `lock` released. Whatever tell() throws comes out here,
// `lock` then released.
template <class Ready, class Tell>
void WaitTelling(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Ready ready, Tell tell) {
    while (!changed.wait_for(lock, kTellEvery, ready)) {
        lock.unlock();
        tell();
        lock.lock();
    }
}

// Runs `work` on a thread of its own and meanwhile, on the calling thread,
// calls tell() every kTellEvery. The work touches nothing tell() does.
// Should tell() throw, the exception is rethrown once the work has ended,
// never in its middle; the work's own failure is rethrown as is. A thread
// that cannot be started, for want of memory, throws std::bad_alloc.
template <class Work, class Tell>
void RunAside(Work work, Tell tell) {
    std::future<void> ended = StartingThread([&work] { return std::async(std::launch::async, std::move(work)); });
    try {
        while (ended.wait_for(kTellEvery) != std::future_status::ready) tell();
    } catch (...) {
        ended.wait();
        throw;
    }
    ended.get();
}

}  // namespace tamsel
