// Lets the window handle its pending events (repaints, typing, clicks, a
// close) during a long run, which stays on the window's thread.
//
// The run calls Line() after each newly stored line and Step() after each
// step of at most 1 MiB in every stage (reading, offering, writing). Events
// are processed once at least kInterval has passed since the last time, so a
// run spends little on them yet the window answers well within 50 ms.
//
// Reading the clock on every line would cost more than storing a short one,
// so Line() reads it only every `stride` calls, with the stride adapted to
// keep the reads about kCheckPeriod apart whatever a line costs. Step() reads
// it on every call: a step is a MiB of work, thousands of times the cost of
// the read, and a stride there would have to guess what the next MiB costs
// (a cold disk, a stretch of short lines).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class EventPump {
public:
    using Clock = std::chrono::steady_clock;
    using ReadClock = Clock::time_point (*)();
    static constexpr Clock::duration kInterval = std::chrono::milliseconds(10);
    static constexpr Clock::duration kCheckPeriod = std::chrono::milliseconds(1);
    static constexpr std::uint32_t kMaxStride = 4096;

    // By default processes the application's events with Qt's clock; tests
    // give their own of either.
    explicit EventPump(std::function<void()> processEvents = ProcessApplicationEvents, ReadClock now = Clock::now);

    // Starts timing afresh; called when a run begins.
    void Start();

    // Each is true when pending events were processed during the call.
    bool Line() { return --countdown_ == 0 && CheckLine(); }
    bool Step();

    // Processes every pending event now: at the end of a run, so that a click
    // made during it is handled (and ignored) while the run still counts as
    // going on, never afterwards.
    void Drain();

private:
    static void ProcessApplicationEvents();
    bool CheckLine();
    bool PumpIfDue(Clock::time_point now);

    std::function<void()> processEvents_;
    ReadClock now_;
    Clock::time_point lastLineCheck_;
    Clock::time_point lastPump_;
    std::uint32_t stride_ = 1;
    std::uint32_t countdown_ = 1;
};
