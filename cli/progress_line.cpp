#include "cli/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace tamsel::cli {

namespace {

// Short runs finish before anything is drawn; after that the line is redrawn
// often enough to look alive and seldom enough to cost nothing.
constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);

std::string Megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

// For example "Removing repeated lines: 37% of 248.0 MB, 812.3 MB/s".
std::string Describe(RunHost::Stage stage, std::uint64_t done, std::uint64_t total, double seconds) {
    std::string text = stage == RunHost::Stage::Reading    ? "Reading input: "
                       : stage == RunHost::Stage::Removing ? "Removing repeated lines: "
                                                           : "Writing output: ";
    if (total > 0) {
        text += std::to_string(done * 100 / total) + "% of " + Megabytes(static_cast<double>(total));
    } else {
        text += Megabytes(static_cast<double>(done));
    }
    if (seconds > 0) text += ", " + Megabytes(static_cast<double>(done) / seconds) + "/s";
    return text;
}

}  // namespace

ProgressLine::ProgressLine(int fd, Clock::time_point start)
    : fd_(fd), enabled_(::isatty(fd) == 1), start_(start), stageStart_(start), lastDraw_(start) {}

void ProgressLine::Update(RunHost::Stage stage, std::uint64_t done, std::uint64_t total, Clock::time_point now) {
    if (!enabled_) return;
    if (stage != stage_) {
        stage_ = stage;
        stageStart_ = now;
    }
    if (now - start_ < kFirstDraw || (drawn_ && now - lastDraw_ < kRedraw)) return;
    lastDraw_ = now;
    Draw(Describe(stage, done, total, std::chrono::duration<double>(now - stageStart_).count()));
}

void ProgressLine::Erase() {
    if (drawn_) Draw("");
}

void ProgressLine::Stop() {
    Erase();
    enabled_ = false;
}

// "\r" returns to the start of the line and "ESC [ K" clears it to the end.
void ProgressLine::Draw(const std::string& text) {
    const std::string line = "\r\x1b[K" + text;
    [[maybe_unused]] const ssize_t ignored = ::write(fd_, line.data(), line.size());  // best effort
    drawn_ = !text.empty();
}

}  // namespace tamsel::cli
