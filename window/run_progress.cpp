#include "window/run_progress.h"

#include <algorithm>

namespace {

using Stage = tamsel::RunHost::Stage;

// The stage's own percentage placed in its third of the run; the stages
// count 0, 1 and 2 in the order the run goes through them.
int WholeRunPercent(Stage stage, std::uint64_t done, std::uint64_t total) {
    const std::uint64_t inStage = total > 0 ? std::min<std::uint64_t>(done * 100 / total, 100) : 0;
    return static_cast<int>((static_cast<std::uint64_t>(stage) * 100 + inStage) / 3);
}

}  // namespace

RunProgress::RunProgress(ReadClock now) : now_(now) {}

void RunProgress::Start() {
    start_ = now_();
    percent_ = -1;
}

bool RunProgress::Step(Stage stage, std::uint64_t done, std::uint64_t total) {
    const int percent = WholeRunPercent(stage, done, total);
    if (percent <= percent_) return false;
    const Clock::time_point now = now_();
    const bool due = IsShown() ? now - lastShown_ >= kInterval : now - start_ >= kFirstShown;
    if (!due) return false;
    percent_ = percent;
    lastShown_ = now;
    return true;
}

void RunProgress::End() { percent_ = -1; }

QString RunProgress::Title(const QString& title) const {
    return IsShown() ? QString::number(percent_) + QStringLiteral("% \u2013 ") + title : title;
}
