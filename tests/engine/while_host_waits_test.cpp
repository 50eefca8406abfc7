// Long blocking work done aside while the run's own thread keeps telling the
// host, which may abandon the run only once the work has ended.
#include "removal/while_host_waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace tamsel {
namespace {

using namespace std::chrono_literals;

// A host that expects only Waiting. ShowProgress fails the test, while Waiting counts calls and
// runs onProgress, which a test may set to throw.
class WaitingHost final : public RunHost {
public:
    std::string InputPath() override { return {}; }
    std::string OutputPath() override { return {}; }
    void Loaded(std::int64_t) override {}
    void Counted(const Counts&) override {}
    void Yield() override {}
    void ShowProgress(Stage, std::uint64_t, std::uint64_t) override { ADD_FAILURE() << "no progress while waiting"; }
    void Waiting() override {
        EXPECT_EQ(std::this_thread::get_id(), runThread) << "the host is told on the run's thread";
        ++calls;
        if (onProgress) onProgress();
    }

    // Set when the host is built, on the test's own thread, the thread that calls WhileHostWaits.
    const std::thread::id runThread = std::this_thread::get_id();
    // Atomic because the work reads it from another thread.
    std::atomic<int> calls = 0;
    std::function<void()> onProgress;
};

TEST(WhileHostWaits, TheHostIsToldUntilTheWorkEnds) {
    WaitingHost host;
    std::thread::id workThread;
    // The work ends only after three Waiting calls. So WhileHostWaits must keep telling the host
    // while the work runs, or the test hangs.
    WhileHostWaits(host, [&] {
        workThread = std::this_thread::get_id();
        while (host.calls < 3) std::this_thread::sleep_for(1ms);
    });
    EXPECT_GE(host.calls, 3);
    EXPECT_NE(workThread, host.runThread);
}

TEST(WhileHostWaits, AnAbandonedRunWaitsForTheWorkAndAFailedWorkIsReported) {
    WaitingHost host;
    struct Abandoned {};
    std::atomic<bool> abandoning = false, workEnded = false;
    // The first Waiting throws, yet the work goes on for 20 ms after that. Abandoned must come out
    // only once the work has ended.
    host.onProgress = [&] {
        abandoning = true;
        throw Abandoned{};
    };
    EXPECT_THROW(WhileHostWaits(host,
                                [&] {
                                    while (!abandoning) std::this_thread::sleep_for(1ms);
                                    std::this_thread::sleep_for(20ms);
                                    workEnded = true;
                                }),
                 Abandoned);
    EXPECT_TRUE(workEnded) << "not abandoned in the middle of the work";

    host.onProgress = {};
    // The work's own exception must reach the caller.
    EXPECT_THROW(WhileHostWaits(host, [] { throw std::runtime_error("disk full"); }), std::runtime_error);
}

}  // namespace
}  // namespace tamsel
