// The one way the engine works aside: a bounded queue between threads, and a
// group of workers whose waiting thread keeps telling its host, is never cut
// short by that host, and gets their failures back.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "removal/concurrency/bounded_queue.h"
#include "removal/concurrency/worker_group.h"
#include "tests/support/child_process.h"

namespace tamsel {
namespace {

using namespace std::chrono_literals;

// A tell() that checks it comes on the thread that made it, and counts.
struct Telling {
    std::function<void()> Tell() {
        return [this] {
            EXPECT_EQ(std::this_thread::get_id(), thread) << "told on the waiting thread";
            ++count;
        };
    }
    std::thread::id thread = std::this_thread::get_id();
    std::atomic<int> count = 0;
};

TEST(BoundedQueue, GivesItemsInOrderAndEndsAsItIsClosedOrCancelled) {
    struct Case {
        const char* name;
        std::function<void(BoundedQueue<int>&)> end;
        std::vector<int> popped;  // after 1 and 2 were pushed
    };
    const std::vector<Case> cases = {
        {"closed: what waits is still given", [](BoundedQueue<int>& queue) { queue.Close(); }, {1, 2}},
        {"cancelled: what waits is dropped", [](BoundedQueue<int>& queue) { queue.Cancel(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundedQueue<int> queue(2);
        EXPECT_TRUE(queue.Push(1));
        EXPECT_TRUE(queue.Push(2));
        c.end(queue);
        EXPECT_FALSE(queue.Push(3)) << "nothing is taken once it ended";
        std::vector<int> popped;
        while (const std::optional<int> item = queue.Pop()) popped.push_back(*item);
        EXPECT_EQ(popped, c.popped);
        EXPECT_FALSE(queue.TryPop());
    }
}

// A producer as far ahead as the capacity allows waits, telling, until the
// consumer takes an item; a consumer with nothing waits, telling, until an
// item comes or the producer closes the queue.
TEST(BoundedQueue, AFullOrEmptyQueueWaitsTellingUntilTheOtherSideMoves) {
    using Tell = std::function<void()>;
    struct Case {
        const char* name;
        int filled;                                                 // items 0, 1, ... before
        std::function<void(BoundedQueue<int>&, const Tell&)> wait;  // here, telling
        std::function<void(BoundedQueue<int>&)> moveOn;             // elsewhere, once told
        std::vector<int> left;                                      // afterwards
    };
    const std::vector<Case> cases = {
        {"a push into a full queue",
         3,
         [](BoundedQueue<int>& queue, const Tell& tell) { EXPECT_TRUE(queue.Push(9, tell)); },
         [](BoundedQueue<int>& queue) { EXPECT_EQ(queue.Pop(), 0); },
         {1, 2, 9}},
        {"a pop from an empty queue",
         0,
         [](BoundedQueue<int>& queue, const Tell& tell) { EXPECT_EQ(queue.Pop(tell), 7); },
         [](BoundedQueue<int>& queue) { EXPECT_TRUE(queue.Push(7)); },
         {}},
        {"a pop from an empty queue that is then closed",
         0,
         [](BoundedQueue<int>& queue, const Tell& tell) { EXPECT_FALSE(queue.Pop(tell)); },
         [](BoundedQueue<int>& queue) { queue.Close(); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundedQueue<int> queue(3);
        for (int i = 0; i < c.filled; ++i) queue.Push(i);
        Telling told;
        std::thread other([&] {
            while (told.count < 3) std::this_thread::sleep_for(1ms);
            c.moveOn(queue);
        });
        c.wait(queue, told.Tell());
        other.join();
        EXPECT_GE(told.count, 3) << "told while it waited";
        queue.Close();
        std::vector<int> left;
        while (const std::optional<int> item = queue.Pop()) left.push_back(*item);
        EXPECT_EQ(left, c.left);
    }
}

TEST(WorkerGroup, WaitsTellingAndGetsFailuresBackWithoutCuttingWorkShort) {
    struct Abandoned {};
    enum class Outcome { Done, WorkerFailed, HostAbandoned };
    struct Case {
        const char* name;
        // Worker 0's job; worker 1 works until told enough or asked to stop.
        std::function<void(std::stop_token)> first;
        int abandonAtTell;  // 0: never
        Outcome outcome;
        bool stopAsked;
    };
    const std::vector<Case> cases = {
        {"every worker runs to its end while the host is told", [](std::stop_token) {}, 0, Outcome::Done, false},
        {"a failing job: its failure comes back and the other worker is asked to stop",
         [](std::stop_token) { throw std::runtime_error("disk full"); }, 0, Outcome::WorkerFailed, true},
        {"a host that throws mid-job: the throw waits for the workers, which are asked to stop", [](std::stop_token) {},
         2, Outcome::HostAbandoned, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Telling told;
        std::atomic<bool> stopSeen = false, secondEnded = false;
        std::vector<std::thread::id> workers(2);
        Outcome outcome = Outcome::Done;
        {
            WorkerGroup group(2, [&](unsigned worker, std::stop_token stop) {
                workers[worker] = std::this_thread::get_id();
                if (worker == 0) return c.first(stop);
                while (told.count < 5 && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
                stopSeen = stop.stop_requested();
                std::this_thread::sleep_for(20ms);  // the rest of its step
                secondEnded = true;
            });
            const std::function<void()> count = told.Tell();
            try {
                group.Wait([&] {
                    count();
                    if (told.count == c.abandonAtTell) throw Abandoned{};
                });
            } catch (const std::runtime_error&) {
                outcome = Outcome::WorkerFailed;
            } catch (const Abandoned&) {
                outcome = Outcome::HostAbandoned;
            }
            EXPECT_TRUE(secondEnded) << "every worker ran to the end of its step before Wait returned";
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(stopSeen, c.stopAsked);
        EXPECT_NE(workers[0], std::this_thread::get_id());
        EXPECT_NE(workers[0], workers[1]);
    }
}

// A thread that cannot be started (here: past the processes the user may
// have) is the same clear lack of memory wherever it happens.
TEST(WorkerGroup, AThreadThatCannotStartIsNotEnoughMemory) {
    const int outcome = testing::RunInChild([] {
        if (!testing::BecomeNobody()) return 2;
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_NPROC, &none);
        try {
            WorkerGroup group(1, [](unsigned, std::stop_token) {});
        } catch (const CannotStartThread& error) {
            return std::string(error.what()) == "Not enough memory to start a thread." ? 0 : 3;
        }
        return 4;
    });
    EXPECT_EQ(outcome, 0);
}

}  // namespace
}  // namespace tamsel
