// A run host for tests: fixed paths, a log of every call the run makes, and
// hooks to act as a person would while the run goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "removal/run/removal_run.h"

namespace tamsel::testing {

class RecordingHost final : public RunHost {
public:
    RecordingHost(std::string input, std::string output) : inputPath(std::move(input)), outputPath(std::move(output)) {}

    std::string InputPath() override;
    std::string OutputPath() override;
    void Loaded(std::int64_t loaded) override;
    void Counted(const Counts& reported) override;
    void Yield() override;
    void ShowProgress(Stage stage, std::uint64_t done, std::uint64_t total) override;
    bool AttendsWhileWaiting() const override { return attending; }

    // Every call but progress, in order: "input", "loaded 2", "yield",
    // "counted 2 2 1" (loaded, remaining, removed), "output".
    std::vector<std::string> calls;
    // The counts as Loaded and then Counted reported them.
    Counts counts;
    struct Report {
        Stage stage;
        std::uint64_t done;
        std::uint64_t total;
    };
    std::vector<Report> progress;

    // Run at every yield, and when the output path is asked for (after it
    // is taken); either may change outputPath or throw to abandon the run.
    std::function<void()> onYield;
    std::function<void()> onOutputPath;
    // Run at every progress report, after it is recorded; may throw too.
    std::function<void(Stage stage, std::uint64_t done)> onProgress;
    std::string inputPath;
    std::string outputPath;
    // Whether the run is to take the path of a host that attends to other
    // things while it waits (a window's).
    bool attending = false;
};

}  // namespace tamsel::testing
