// A run host for tests: fixed paths, and a log of every call the run makes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "removal/removal_run.h"

namespace tamsel::testing {

class RecordingHost final : public RunHost {
public:
    RecordingHost(std::string input, std::string output) : inputPath(std::move(input)), outputPath(std::move(output)) {}

    std::string InputPath() override;
    std::string OutputPath() override;
    void SetStatus(std::string_view text) override;
    void SetResult(Result line, std::string_view text) override;
    void Yield() override;

    // Every call in order, e.g. "input", "status Busy...", "result 0 Loaded 2 lines.", "yield".
    std::vector<std::string> calls;
    std::string results[3];
    // Runs at every yield, to act as a person would during a run.
    std::function<void()> onYield;
    std::string inputPath;
    std::string outputPath;  // may be changed during a run, from onYield
};

}  // namespace tamsel::testing
