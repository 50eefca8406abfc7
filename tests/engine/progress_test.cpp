// The progress a run reports to its host: every stage, in order, rising, and
// in steps of at most a MiB, so that a window can stay responsive through a
// whole run, yet not once per line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "removal/run/removal_run.h"
#include "tests/support/folder_run.h"

namespace tamsel {
namespace {

using Report = testing::RecordingHost::Report;
using Stage = RunHost::Stage;

std::vector<Report> ReportsOf(const std::vector<Report>& reports, Stage stage) {
    std::vector<Report> picked;
    for (const Report& report : reports) {
        if (report.stage == stage) picked.push_back(report);
    }
    return picked;
}

// A stage's reports rise from the start to `total` in steps of at most
// `step` bytes.
void ExpectSteps(const std::vector<Report>& reports, std::uint64_t total, std::uint64_t step) {
    ASSERT_FALSE(reports.empty());
    std::uint64_t before = 0;
    for (const Report& report : reports) {
        EXPECT_EQ(report.total, total);
        EXPECT_GT(report.done, before);
        EXPECT_LE(report.done - before, step);
        before = report.done;
    }
    EXPECT_LE(total - before, step) << "the last step";
}

TEST(RunProgress, ReportsEveryStageInStepsOfAtMostAMebibyte) {
    std::string input;
    for (int line = 0; input.size() < (40u << 20); ++line) input += "line " + std::to_string(line % 500000) + "\r\n";
    testing::FolderRun run(input);
    run.Run();
    const auto& reports = run.host.progress;
    const std::uint64_t outputSize = run.Output().size();

    const auto reading = ReportsOf(reports, Stage::Reading);
    const auto removing = ReportsOf(reports, Stage::Removing);
    const auto writing = ReportsOf(reports, Stage::Writing);
    EXPECT_EQ(reading.size() + removing.size() + writing.size(), reports.size());
    EXPECT_EQ(reports.front().stage, Stage::Reading);
    EXPECT_EQ(reading.back().done, input.size());
    EXPECT_EQ(reports.back().stage, Stage::Writing) << "no reading or removing after writing has begun";
    // A line is never split, so a step may pass the mebibyte by one line.
    const std::uint64_t step = kProgressStep + 13;
    {
        SCOPED_TRACE("reading");
        ExpectSteps(reading, input.size(), step);
    }
    {
        SCOPED_TRACE("removing");
        ExpectSteps(removing, input.size(), step);
    }
    {
        SCOPED_TRACE("writing");
        ExpectSteps(writing, outputSize, step);
    }
    EXPECT_LT(reports.size(), 100u) << "reports come every MiB, never once per line";
}

// Removing many short lines, or many repeats, still reports every MiB; a
// line longer than that is one step.
struct StepCase {
    const char* name;
    std::string input;
    std::uint64_t longestLine;  // with its line end
};

TEST(RunProgress, StepsDependOnBytesNotOnLines) {
    const std::string longLine(3 << 20, 'x');
    std::string repeats;
    while (repeats.size() < (6u << 20)) repeats += "same\n";
    const std::vector<StepCase> cases = {
        {"empty lines", std::string(6 << 20, '\n'), 1},
        {"one line repeated", repeats, 5},
        {"long lines", longLine + "\n" + longLine + "\nshort\n", longLine.size() + 1},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FolderRun run(c.input);
        run.Run({.lineEnd = LineEndChoice::Lf});
        ExpectSteps(ReportsOf(run.host.progress, Stage::Removing), c.input.size(), kProgressStep + c.longestLine);
    }
}

}  // namespace
}  // namespace tamsel
