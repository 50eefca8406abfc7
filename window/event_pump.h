// Lets the window handle its pending events (repaints, typing, clicks) during
// a long run, which calls Tick() once per newly stored line.
//
// Events are processed once at least kInterval has passed since the last
// time, so a run spends little on them yet the window answers within a few
// milliseconds. Reading the clock on every call would cost more than storing
// a short line, so the clock is read only every `stride_` calls, with the
// stride adapted to keep the reads about kCheckPeriod apart whatever a line
// costs.
#pragma once

#include <chrono>
#include <cstdint>

class EventPump {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kInterval = std::chrono::milliseconds(10);
    static constexpr Clock::duration kCheckPeriod = std::chrono::milliseconds(1);
    static constexpr std::uint32_t kMaxStride = 4096;

    // Starts timing afresh; called when a run begins.
    void Start();

    // True when pending events were processed during this call.
    bool Tick() { return --countdown_ == 0 && CheckClock(); }

private:
    bool CheckClock();

    Clock::time_point lastCheck_;
    Clock::time_point lastPump_;
    std::uint32_t stride_ = 1;
    std::uint32_t countdown_ = 1;
};
