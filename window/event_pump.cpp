#include "window/event_pump.h"

#include <algorithm>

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

void EventPump::Start() {
    lastCheck_ = lastPump_ = Clock::now();
    stride_ = countdown_ = 1;
}

bool EventPump::CheckClock() {
    const Clock::time_point now = Clock::now();
    stride_ = NextStride(stride_, now - lastCheck_);
    countdown_ = stride_;
    lastCheck_ = now;
    if (now - lastPump_ < kInterval) return false;
    QCoreApplication::processEvents();
    // Time spent in the events (a dialog, say) belongs to neither the stride
    // nor the interval.
    lastCheck_ = lastPump_ = Clock::now();
    return true;
}
