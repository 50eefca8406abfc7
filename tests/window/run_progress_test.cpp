// The run's progress as the window shows it, on a simulated clock: one
// percentage for the whole run, shown only once a run lasts, seldom, and
// only ever rising.
#include "window/run_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = RunProgress::Clock;
using Stage = tamsel::RunHost::Stage;

// The simulated clock: ReadClock hands it to RunProgress as its clock, and each test moves it by
// hand, so no test waits in real time.
Clock::time_point now;
Clock::time_point ReadClock() { return now; }

const QString kTitle = QStringLiteral("Tamsel");

struct PercentCase {
    const char* name;
    Stage stage;
    std::uint64_t done, total;
    int percent;
};

TEST(RunProgress, EachStageTakesAThirdOfTheRun) {
    // Each expected percent is a third for every finished stage plus done/total of a third,
    // rounded down: writing 1 of 3 gives 66.7 + 11.1 = 77.8, shown as 77; a total of 0 counts
    // nothing, and a done past the total stops at 100.
    const std::vector<PercentCase> cases = {
        {"reading begins", Stage::Reading, 0, 1000, 0},
        {"reading, 37% of the stage", Stage::Reading, 370, 1000, 12},
        {"reading, short of its end", Stage::Reading, 999, 1000, 33},
        {"reading a stream of unknown length", Stage::Reading, 5 << 20, 0, 0},
        {"removing begins", Stage::Removing, 0, 1000, 33},
        {"removing, halfway", Stage::Removing, 500, 1000, 50},
        {"writing, a third done", Stage::Writing, 1, 3, 77},
        {"writing done", Stage::Writing, 1000, 1000, 100},
        {"a last step past the total", Stage::Writing, 1001, 1000, 100},
    };
    for (const PercentCase& step : cases) {
        SCOPED_TRACE(step.name);
        // Each case starts its run at the clock's zero, apart from the case before.
        now = Clock::time_point{};
        RunProgress progress(ReadClock);
        progress.Start();
        // A second in, the run lasts long enough to be shown, so the step must report a change.
        now += 1s;
        ASSERT_TRUE(progress.Step(step.stage, step.done, step.total));
        EXPECT_EQ(progress.Title(kTitle), QString::number(step.percent) + QString::fromUtf8("% \u2013 Tamsel"));
        EXPECT_DOUBLE_EQ(progress.Fraction(), step.percent / 100.0);
    }
}

struct Shown {
    Clock::duration at;
    int percent;
};

// A run through the three stages of 100 steps each, 20 ms apart; `now` is
// left at its end.
std::vector<Shown> SimulateRun(RunProgress& progress) {
    const Clock::time_point start = now;
    progress.Start();
    std::vector<Shown> shown;
    for (const Stage stage : {Stage::Reading, Stage::Removing, Stage::Writing}) {
        for (std::uint64_t step = 1; step <= 100; ++step) {
            now += 20ms;
            if (progress.Step(stage, step, 100)) shown.push_back({now - start, qRound(progress.Fraction() * 100)});
            // A step reported again, or one behind, changes nothing.
            EXPECT_FALSE(progress.Step(stage, step - 1, 100));
        }
    }
    return shown;
}

TEST(RunProgress, ShownOnceTheRunLastsHalfASecondAtMostFourTimesASecondAndRising) {
    now = Clock::time_point{};
    RunProgress progress(ReadClock);
    EXPECT_EQ(progress.Title(kTitle), kTitle) << "before any run";
    // The same object runs twice, so End must leave it ready for the next Start.
    for (const char* run : {"the first run", "the next run"}) {
        SCOPED_TRACE(run);
        const std::vector<Shown> shown = SimulateRun(progress);
        ASSERT_GE(shown.size(), 2u);
        // Steps come every 20 ms, so the 25th reading step is the first at 500 ms.
        EXPECT_EQ(shown.front().at, 500ms) << "the first step once the run lasts half a second";
        for (std::size_t i = 1; i < shown.size(); ++i) {
            EXPECT_GE(shown[i].at - shown[i - 1].at, RunProgress::kInterval);
            EXPECT_GT(shown[i].percent, shown[i - 1].percent);
        }
        // The last shown step may come before the final one, since showing waits out kInterval, so
        // only 95 is required.
        EXPECT_GE(shown.back().percent, 95);
        progress.End();
        EXPECT_FALSE(progress.IsShown());
        EXPECT_EQ(progress.Title(kTitle), kTitle);
    }
}

}  // namespace
