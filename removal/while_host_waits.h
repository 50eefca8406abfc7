// Blocking work that may take long (syncing a large file to a busy disk)
// without leaving the host unattended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <new>
#include <system_error>

#include "removal/run_host.h"

namespace tamsel {

// How often the host is told while the work goes on: well within the 50 ms a
// window may leave its events waiting.
inline constexpr std::chrono::milliseconds kHostWaitStep{5};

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

// Waits on `changed` until ready() holds, calling tell() every kHostWaitStep
// meanwhile, with `lock` released. Whatever tell() throws comes out here,
// `lock` then released.
template <class Ready, class Tell>
void WaitTelling(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Ready ready, Tell tell) {
    while (!changed.wait_for(lock, kHostWaitStep, ready)) {
        lock.unlock();
        tell();
        lock.lock();
    }
}

// Runs `work` on a thread of its own and meanwhile, on the calling thread,
// calls the host's Waiting() every kHostWaitStep, so that the host never
// waits long. The work touches nothing the host does. Should
// the host throw to abandon the run, the exception is rethrown once the work
// has ended, never in its middle; the work's own failure is rethrown as is.
// A thread that cannot be started, for want of memory, throws std::bad_alloc.
template <class Work>
void WhileHostWaits(RunHost& host, Work work) {
    std::future<void> ended = StartingThread([&work] { return std::async(std::launch::async, std::move(work)); });
    try {
        while (ended.wait_for(kHostWaitStep) != std::future_status::ready) host.Waiting();
    } catch (...) {
        ended.wait();
        throw;
    }
    ended.get();
}

}  // namespace tamsel
