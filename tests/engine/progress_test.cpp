// The progress a run reports to its host: both stages, in order, rising, and
// now and then rather than once per line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "removal/removal_run.h"
#include "tests/support/folder_run.h"

namespace tamsel {
namespace {

using Report = testing::RecordingHost::Report;

std::vector<Report> ReportsOf(const std::vector<Report>& reports, RunHost::Stage stage) {
    std::vector<Report> picked;
    for (const Report& report : reports) {
        if (report.stage == stage) picked.push_back(report);
    }
    return picked;
}

TEST(RunProgress, ReportsReadingThenRemovingAsTheInputIsWorkedThrough) {
    std::string input;
    for (int line = 0; input.size() < (40u << 20); ++line) input += "line " + std::to_string(line % 500000) + "\r\n";
    testing::FolderRun run(input);
    run.Run();
    const auto& reports = run.host.progress;

    const auto reading = ReportsOf(reports, RunHost::Stage::Reading);
    const auto removing = ReportsOf(reports, RunHost::Stage::Removing);
    ASSERT_GE(reading.size(), 2u);
    ASSERT_GE(removing.size(), 2u);
    EXPECT_EQ(reading.size() + removing.size(), reports.size());
    EXPECT_EQ(reports.front().stage, RunHost::Stage::Reading);
    EXPECT_EQ(reports.back().stage, RunHost::Stage::Removing) << "no reading after removing has begun";
    EXPECT_EQ(reading.back().done, input.size());
    for (const auto* stage : {&reading, &removing}) {
        for (std::size_t i = 0; i < stage->size(); ++i) {
            EXPECT_EQ((*stage)[i].total, input.size());
            EXPECT_LE((*stage)[i].done, input.size());
            if (i > 0) {
                EXPECT_GT((*stage)[i].done, (*stage)[i - 1].done);
            }
        }
    }
    EXPECT_LT(reports.size(), 100u) << "reports come every few MiB, never once per line";
}

}  // namespace
}  // namespace tamsel
