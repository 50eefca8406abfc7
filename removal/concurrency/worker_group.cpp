/*
 * Starts the worker threads and collects how they end: each thread runs Run, which keeps the first
 * failure, asks the others to stop, and counts running_ down under mutex_, waking Wait at zero. A
 * thread that cannot be started unwinds the whole group before CannotStartThread goes on.
 */
#include "removal/concurrency/worker_group.h"

#include <system_error>
#include <utility>

namespace tamsel {

WorkerGroup::WorkerGroup(unsigned workers, Work work) : work_(std::move(work)) {
    threads_.reserve(workers);
    try {
        for (unsigned worker = 0; worker < workers; ++worker) {
            {
                const std::lock_guard lock(mutex_);
                // Counted before the thread exists, so that the worker's own decrement in Run can
                // never come first.
                ++running_;
            }
            try {
                threads_.emplace_back([this, worker] { Run(worker); });
            } catch (...) {
                const std::lock_guard lock(mutex_);
                // This thread never started, so nothing else would ever decrement its count, and
                // Wait would never see zero.
                --running_;
                throw;
            }
        }
    } catch (const std::system_error&) {
        Stop();
        Join();
        throw CannotStartThread();
    } catch (const std::bad_alloc&) {
        Stop();
        Join();
        throw CannotStartThread();
    }
}

WorkerGroup::~WorkerGroup() {
    Stop();
    Join();
}

void WorkerGroup::Join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

void WorkerGroup::Run(unsigned worker) {
    std::exception_ptr failure;
    try {
        work_(worker, stop_.get_token());
    } catch (...) {
        failure = std::current_exception();
        // A failure asks the other workers to stop.
        Stop();
    }
    const std::lock_guard lock(mutex_);
    // Only the first failure is kept; later ones are dropped.
    if (failure && !failure_) failure_ = failure;
    if (--running_ == 0) ended_.notify_all();
}

void WorkerGroup::RethrowFailure() {
    // Cleared as it is rethrown, so a second call throws nothing.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace tamsel
