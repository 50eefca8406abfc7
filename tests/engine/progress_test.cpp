// The progress a run reports to its host: both stages, in order, rising, and
// now and then rather than once per line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "removal/removal_run.h"
#include "tests/support/temp_dir.h"

namespace tamsel {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct Report {
    RunHost::Stage stage;
    std::uint64_t done;
    std::uint64_t total;
};

class ProgressHost final : public RunHost {
public:
    ProgressHost(std::string input, std::string output) : input_(std::move(input)), output_(std::move(output)) {}
    std::string InputPath() override { return input_; }
    std::string OutputPath() override { return output_; }
    void SetStatus(std::string_view) override {}
    void SetResult(Result, std::string_view) override {}
    void Yield() override {}
    void ShowProgress(Stage stage, std::uint64_t done, std::uint64_t total) override {
        reports.push_back({stage, done, total});
    }

    std::vector<Report> reports;

private:
    std::string input_;
    std::string output_;
};

std::vector<Report> ReportsOf(const std::vector<Report>& reports, RunHost::Stage stage) {
    std::vector<Report> picked;
    for (const Report& report : reports) {
        if (report.stage == stage) picked.push_back(report);
    }
    return picked;
}

TEST(RunProgress, ReportsReadingThenRemovingAsTheInputIsWorkedThrough) {
    TempDir dir;
    std::string input;
    for (int line = 0; input.size() < (40u << 20); ++line) input += "line " + std::to_string(line % 500000) + "\r\n";
    WriteFile(dir / "in.txt", input);
    ProgressHost host(dir / "in.txt", dir / "out.txt");
    LineStore store;
    RemoveDuplicates(store, host, {});

    const auto reading = ReportsOf(host.reports, RunHost::Stage::Reading);
    const auto removing = ReportsOf(host.reports, RunHost::Stage::Removing);
    ASSERT_GE(reading.size(), 2u);
    ASSERT_GE(removing.size(), 2u);
    EXPECT_EQ(reading.size() + removing.size(), host.reports.size());
    EXPECT_EQ(host.reports.front().stage, RunHost::Stage::Reading);
    EXPECT_EQ(host.reports.back().stage, RunHost::Stage::Removing) << "no reading after removing has begun";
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
    EXPECT_LT(host.reports.size(), 100u) << "reports come every few MiB, never once per line";
}

}  // namespace
}  // namespace tamsel
