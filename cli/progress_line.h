// The progress line tamsel-cli draws on a terminal during a long run: how much
// of the input is done and how fast, redrawn in place and erased at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "removal/base/run_host.h"

namespace tamsel::cli {

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // Draws on `fd` only when it is a terminal; the run began at `start`.
    explicit ProgressLine(int fd, Clock::time_point start = Clock::now());

    void Update(RunHost::Stage stage, std::uint64_t done, std::uint64_t total, Clock::time_point now = Clock::now());
    // Removes the line, if one was drawn.
    void Erase();
    // Erases the line and draws no more, for when other text is about to
    // reach the same terminal.
    void Stop();

private:
    void Draw(const std::string& text);

    int fd_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point stageStart_;
    Clock::time_point lastDraw_;
    RunHost::Stage stage_ = RunHost::Stage::Reading;
};

}  // namespace tamsel::cli
