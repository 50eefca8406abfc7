// The window's event pump on a simulated clock: runs of several shapes call
// it as the engine does, and each must have its events processed often
// enough while the clock is read seldom.
#include "window/event_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = EventPump::Clock;

// The simulated time, moved on by the simulated work.
Clock::time_point now;
std::uint64_t clockReads = 0;
Clock::time_point ReadClock() {
    ++clockReads;
    return now;
}

// A stretch of a run: `lines` lines of `bytes` bytes each, every one taking
// `cost`, and either all new or all seen before; `stall` is spent once at
// its start (the store growing its index, say).
struct Stretch {
    std::uint64_t lines;
    std::uint64_t bytes;
    Clock::duration cost;
    bool isNew;
    Clock::duration stall = 0ns;
};

struct Outcome {
    Clock::duration longestWait{};
    std::uint64_t newLines = 0;
    std::uint64_t steps = 0;
};

// Calls the pump the way a run does: Line() after each new line, Step() after
// each MiB; returns the longest time between two turns of event handling
// (counting the run's start and end).
Outcome Simulate(const std::vector<Stretch>& run) {
    now = Clock::time_point{};
    clockReads = 0;
    Outcome outcome;
    Clock::time_point lastTurn = now;
    const auto turn = [&] {
        outcome.longestWait = std::max(outcome.longestWait, now - lastTurn);
        lastTurn = now;
    };
    EventPump pump(turn, ReadClock);
    pump.Start();
    std::uint64_t bytes = 0, nextStep = 1 << 20;
    for (const Stretch& stretch : run) {
        now += stretch.stall;
        for (std::uint64_t line = 0; line < stretch.lines; ++line) {
            now += stretch.cost;
            bytes += stretch.bytes;
            if (stretch.isNew) {
                pump.Line();
                ++outcome.newLines;
            }
            if (bytes < nextStep) continue;
            pump.Step();
            ++outcome.steps;
            nextStep = bytes + (1 << 20);
        }
    }
    turn();
    return outcome;
}

struct RunShape {
    const char* name;
    std::vector<Stretch> stretches;
};

TEST(EventPump, EventsWaitLittleAndTheClockIsReadSeldom) {
    const std::vector<RunShape> shapes = {
        {"distinct short lines", {{4'000'000, 20, 100ns, true}}},
        {"one line repeated", {{20'000'000, 15, 30ns, false}}},
        {"a slow disk", {{2'000, 1 << 20, 8ms, false}}},
        {"cheap new lines, then costlier ones", {{1'000'000, 10, 40ns, true}, {1'000'000, 10, 400ns, true}}},
        {"new lines among long repeated stretches",
         {{100'000, 20, 100ns, true}, {10'000'000, 15, 30ns, false}, {100'000, 20, 100ns, true}}},
        {"the index growing", {{1'000'000, 20, 100ns, true}, {1'000'000, 20, 100ns, true, 30ms}}},
    };
    for (const RunShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Outcome outcome = Simulate(shape.stretches);
        EXPECT_LE(outcome.longestWait, 50ms);
        // Each MiB and each turn may read the clock; lines only every
        // thousand or so.
        const std::uint64_t turns = (now - Clock::time_point{}) / EventPump::kInterval + 1;
        EXPECT_LE(clockReads, outcome.newLines / 1000 + outcome.steps + 2 * turns + 10);
    }
}

}  // namespace
