// Reporting one stage of a run to its host as its work goes on.
#pragma once

#include <algorithm>
#include <cstdint>

#include "removal/base/run_host.h"

namespace tamsel {

// Tells `host` of a stage's progress towards `total` bytes (0 while it is not
// known) in steps of at most kProgressStep, never going back.
class StageProgress {
public:
    StageProgress(RunHost& host, RunHost::Stage stage, std::uint64_t total, std::uint64_t from = 0)
        : host_(host), stage_(stage), total_(total), reported_(from) {}

    void SetTotal(std::uint64_t total) { total_ = total; }
    std::uint64_t reported() const { return reported_; }

    // Tells of `done` at once, for work that goes in steps the caller keeps
    // within kProgressStep (but for a longer line).
    void Step(std::uint64_t done) {
        reported_ = done;
        host_.ShowProgress(stage_, done, total_);
    }
    // Where the next step ends.
    std::uint64_t NextStepAt() const { return reported_ + kProgressStep; }

    // Tells of everything up to `done` that was not told yet, in steps.
    void To(std::uint64_t done) {
        while (done > reported_) {
            reported_ = std::min(done, reported_ + kProgressStep);
            host_.ShowProgress(stage_, reported_, total_);
        }
    }
    // Tells of `done` of `work` units, scaled into [start, end] of the stage.
    void At(std::uint64_t done, std::uint64_t work, std::uint64_t start, std::uint64_t end) {
        if (work == 0) return;
        const double share = std::min(1.0, static_cast<double>(done) / static_cast<double>(work));
        To(start + static_cast<std::uint64_t>(share * static_cast<double>(end - start)));
    }

private:
    RunHost& host_;
    RunHost::Stage stage_;
    std::uint64_t total_;
    std::uint64_t reported_;
};

}  // namespace tamsel
