// Long blocking work done aside while the run's own thread keeps telling the
// host, which may abandon the run only once the work has ended: syncing and
// replacing the output, and the output's writes.
#include "removal/concurrency/worker_group.h"
#include "removal/run/writes_aside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/files.h"

namespace tamsel {
namespace {

using namespace std::chrono_literals;

// A host that expects only Waiting. ShowProgress fails the test, while Waiting checks its thread,
// counts calls and runs onProgress, which may throw.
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

    // Captured when the host is built, on the test's thread, the one that calls RunAside and
    // WritesAside.
    const std::thread::id runThread = std::this_thread::get_id();
    std::atomic<int> calls = 0;
    std::function<void()> onProgress;
};

TEST(RunAside, TheHostIsToldUntilTheWorkEnds) {
    WaitingHost host;
    std::thread::id workThread;
    // The second callable is what the run's thread calls while the work runs. The work waits for
    // three such calls, so the test hangs if they stop.
    RunAside(
        [&] {
            workThread = std::this_thread::get_id();
            while (host.calls < 3) std::this_thread::sleep_for(1ms);
        },
        [&host] { host.Waiting(); });
    EXPECT_GE(host.calls, 3);
    EXPECT_NE(workThread, host.runThread);
}

TEST(RunAside, AnAbandonedRunWaitsForTheWorkAndAFailedWorkIsReported) {
    WaitingHost host;
    struct Abandoned {};
    std::atomic<bool> abandoning = false, workEnded = false;
    // The first wait throws, while the work goes on for 20 ms after it. Abandoned must come out
    // only after workEnded is set.
    host.onProgress = [&] {
        abandoning = true;
        throw Abandoned{};
    };
    EXPECT_THROW(RunAside(
                     [&] {
                         while (!abandoning) std::this_thread::sleep_for(1ms);
                         std::this_thread::sleep_for(20ms);
                         workEnded = true;
                     },
                     [&host] { host.Waiting(); }),
                 Abandoned);
    EXPECT_TRUE(workEnded) << "not abandoned in the middle of the work";

    host.onProgress = {};
    // The work's exception must reach the caller.
    EXPECT_THROW(RunAside([] { throw std::runtime_error("disk full"); }, [&host] { host.Waiting(); }),
                 std::runtime_error);
}

// The output's writes, made aside in order, with the host told whenever the
// run's thread waits for them.
TEST(WritesAside, BytesArriveWholeAndInOrderWhileTheHostIsTold) {
    WaitingHost host;
    std::string written;
    std::thread::id writeThread;
    {
        WritesAside aside(
            [&](std::string_view bytes) {
                writeThread = std::this_thread::get_id();
                // A slow disk: the run's thread has to wait for buffers.
                while (host.calls < 2) std::this_thread::sleep_for(1ms);
                written += bytes;
            },
            host);
        // 37-byte slices do not follow line ends, so lines are split across Write calls and must
        // still join up in order. The last slice is shorter.
        const std::string lines = testing::DistinctLines(300'000, "line ");
        for (std::size_t from = 0; from < lines.size(); from += 37)
            aside.Write(std::string_view(lines).substr(from, 37));
        // Finish is called before aside goes out of scope.
        aside.Finish();
    }
    EXPECT_EQ(written, testing::DistinctLines(300'000, "line "));
    EXPECT_NE(writeThread, host.runThread);
    // The write thread waits for two Waiting calls before it stores anything, so the bytes arrive
    // only if at least two happen.
    EXPECT_GE(host.calls, 2);
}

TEST(WritesAside, AFailedWriteIsReportedAndAnAbandonedRunWaitsForTheWriteUnderway) {
    WaitingHost host;
    // Each Write passes kProgressStep bytes, eight times over.
    const std::string mebibyte(kProgressStep, 'x');
    {
        SCOPED_TRACE("a write that fails");
        // The sink throws on every call. The error may come out of any Write or out of Finish, so
        // all of them sit inside one EXPECT_THROW.
        WritesAside aside([](std::string_view) { throw std::runtime_error("disk full"); }, host);
        EXPECT_THROW(
            {
                for (int step = 0; step < 8; ++step) aside.Write(mebibyte);
                aside.Finish();
            },
            std::runtime_error);
    }
    {
        SCOPED_TRACE("a host that abandons the run while a write is underway");
        struct Abandoned {};
        std::atomic<bool> abandoning = false, writeEnded = false;
        // Counts how many times the sink was entered.
        std::atomic<int> writes = 0;
        host.onProgress = [&] {
            abandoning = true;
            throw Abandoned{};
        };
        {
            WritesAside aside(
                [&](std::string_view) {
                    ++writes;
                    while (!abandoning) std::this_thread::sleep_for(1ms);
                    std::this_thread::sleep_for(20ms);
                    writeEnded = true;
                },
                host);
            // The first Waiting throws Abandoned while the first write still waits for abandoning
            // to be set.
            EXPECT_THROW(
                {
                    for (int step = 0; step < 8; ++step) aside.Write(mebibyte);
                    aside.Finish();
                },
                Abandoned);
        }
        EXPECT_TRUE(writeEnded) << "not abandoned in the middle of a write";
        // Of eight Writes only one reached the sink. Both checks run after aside's scope has
        // ended.
        EXPECT_EQ(writes, 1) << "nothing written once the run is abandoned";
    }
}

}  // namespace
}  // namespace tamsel
