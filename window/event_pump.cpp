#include "window/event_pump.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>

namespace {

// The number of calls that should take about kCheckPeriod, judged by how long
// the last `stride` calls took; it at most doubles at a time, so one run of
// cheap lines cannot push it far past what a costlier line would need.
std::uint32_t NextStride(std::uint32_t stride, EventPump::Clock::duration elapsed) {
    const double perCall = static_cast<double>(std::max<EventPump::Clock::rep>(elapsed.count(), 1)) / stride;
    const double wanted = static_cast<double>(EventPump::kCheckPeriod.count()) / perCall;
    const double ceiling = std::min<double>(2.0 * stride, EventPump::kMaxStride);
    return static_cast<std::uint32_t>(std::clamp(wanted, 1.0, ceiling));
}

}  // namespace

EventPump::EventPump(std::function<void()> processEvents, ReadClock now)
    : processEvents_(std::move(processEvents)), now_(now) {}

void EventPump::ProcessApplicationEvents() { QCoreApplication::processEvents(); }

void EventPump::Start() {
    lastLineCheck_ = lastPump_ = now_();
    stride_ = countdown_ = 1;
}

bool EventPump::CheckLine() {
    const Clock::time_point now = now_();
    stride_ = NextStride(stride_, now - lastLineCheck_);
    countdown_ = stride_;
    lastLineCheck_ = now;
    return PumpIfDue(now);
}

bool EventPump::Step() { return PumpIfDue(now_()); }

bool EventPump::PumpIfDue(Clock::time_point now) {
    if (now - lastPump_ < kInterval) return false;
    Drain();
    return true;
}

void EventPump::Drain() {
    processEvents_();
    // Time spent in the events (a dialog, say) belongs to neither the stride
    // nor the interval.
    lastLineCheck_ = lastPump_ = now_();
}
