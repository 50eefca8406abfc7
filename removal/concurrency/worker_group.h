// Every thread the program starts is a worker of a WorkerGroup, and every one
// follows one rule:
//
// - The thread that waits for workers keeps telling whoever must not be left
//   unattended (a run's host, a window) every kTellEvery: Wait(tell).
// - Should that tell() throw, to abandon a run, no worker is cut short: the
//   group asks its workers to stop (their stop token turns, for work that
//   can end early between two steps of its own) and waits for every one of
//   them to end before the exception goes on.
// - A worker's failure comes back on the waiting thread: the first one is
//   rethrown by Wait(), once every worker has ended, and asks the others to
//   stop.
// - A thread that cannot be started, for want of memory for its stack, is
//   CannotStartThread, a std::bad_alloc: "Not enough memory to start a
//   thread."
//
// Workers hand work to one another through a BoundedQueue
// (bounded_queue.h), whose waits tell the same way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

namespace tamsel {

// How often a waiting thread tells: well within the 50 ms a window may leave
// its events waiting.
inline constexpr std::chrono::milliseconds kTellEvery{5};

class CannotStartThread : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "Not enough memory to start a thread."; }
};

// Waits on `changed` until ready() holds, calling tell() every kTellEvery
// meanwhile, with `lock` released. Whatever tell() throws comes out here,
// with `lock` held again.
template <class Ready, class Tell>
void WaitTelling(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Ready ready, Tell&& tell) {
    while (!changed.wait_for(lock, kTellEvery, ready)) {
        lock.unlock();
        try {
            tell();
        } catch (...) {
            lock.lock();
            throw;
        }
        lock.lock();
    }
}

class WorkerGroup {
public:
    using Work = std::function<void(unsigned worker, std::stop_token stop)>;

    // Starts `workers` threads, the worker numbered i running work(i, a
    // token that asks it to stop).
    // Throws CannotStartThread, with any worker already started stopped and
    // ended.
    WorkerGroup(unsigned workers, Work work);
    // Asks the workers to stop and waits for them to end, without telling.
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Returns once every worker has ended, calling tell() every kTellEvery
    // meanwhile; then rethrows the first worker's failure, if any.
    template <class Tell>
    void Wait(Tell&& tell) {
        std::unique_lock lock(mutex_);
        try {
            WaitTelling(
                lock, ended_, [this] { return running_ == 0; }, tell);
        } catch (...) {
            Stop();
            ended_.wait(lock, [this] { return running_ == 0; });
            throw;
        }
        RethrowFailure();
    }
    void Wait() {
        Wait([] {});
    }
    // For a worker that ended before its work was done, which only a failure
    // makes it do: waits, telling, and rethrows that failure.
    template <class Tell>
    [[noreturn]] void RethrowEarlyEnd(Tell&& tell) {
        Wait(tell);
        throw std::logic_error("a worker ended early without failing");
    }

    // Asks the workers to end early.
    void Stop() { stop_.request_stop(); }

private:
    void Run(unsigned worker);
    void RethrowFailure();
    void Join();

    Work work_;
    std::stop_source stop_;
    std::mutex mutex_;
    std::condition_variable ended_;
    unsigned running_ = 0;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

// Runs `work` on a thread of its own while the calling thread calls tell()
// every kTellEvery, under the rule above: the work is never abandoned half
// way, and its failure is rethrown here.
template <class Tell>
void RunAside(std::function<void()> work, Tell&& tell) {
    WorkerGroup aside(1, [&work](unsigned, std::stop_token) { work(); });
    aside.Wait(tell);
}

}  // namespace tamsel
