// The run host of tamsel-cli: two fixed paths, progress shown on a terminal,
// and the counts printed once the output is complete but before it replaces
// the old one, so that a failure to print them leaves the old output.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/progress_line.h"
#include "removal/run/removal_run.h"

namespace tamsel::cli {

class CommandLineHost final : public RunHost {
public:
    // `results` receives the counts; none are printed when it is null.
    CommandLineHost(std::string input, std::string output, ProgressLine& progress, std::FILE* results)
        : input_(std::move(input)), output_(std::move(output)), progress_(progress), results_(results) {}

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
    void OutputComplete() override { PrintCounts(); }
    void PrintCounts() {
        progress_.Erase();
        if (results_ == nullptr) return;
        for (const std::string& text : ResultLines(counts_)) std::fprintf(results_, "%s\n", text.c_str());
        if (std::fflush(results_) != 0) FailOn("Cannot print", "the counts", errno);
    }
    void Yield() override {}
    void ShowProgress(Stage stage, std::uint64_t done, std::uint64_t total) override {
        progress_.Update(stage, done, total);
    }

private:
    std::string input_;
    std::string output_;
    ProgressLine& progress_;
    std::FILE* results_;
    Counts counts_;
};

}  // namespace tamsel::cli
