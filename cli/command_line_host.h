// The run host of tamsel-cli: two fixed paths, the counts kept for printing
// once the run has succeeded, and progress shown on a terminal.
#pragma once

#include <string>

#include "cli/progress_line.h"
#include "removal/removal_run.h"

namespace tamsel::cli {

class CommandLineHost final : public RunHost {
public:
    CommandLineHost(std::string input, std::string output, ProgressLine& progress)
        : input_(std::move(input)), output_(std::move(output)), progress_(progress) {}

    std::string InputPath() override { return input_; }
    // Asked once writing begins: the progress so far is finished, and the
    // kept lines sent to standard output may share the progress's terminal.
    std::string OutputPath() override {
        if (output_ == "-") {
            progress_.Stop();
        } else {
            progress_.Erase();
        }
        return output_;
    }
    void Loaded(std::int64_t) override {}
    void Counted(const Counts& counts) override { counts_ = counts; }
    void Yield() override {}
    void ShowProgress(Stage stage, std::uint64_t done, std::uint64_t total) override {
        progress_.Update(stage, done, total);
    }

    const Counts& counts() const { return counts_; }

private:
    std::string input_;
    std::string output_;
    ProgressLine& progress_;
    Counts counts_;
};

}  // namespace tamsel::cli
