// The progress line on a pseudo-terminal, where it is drawn, and on a pipe,
// where it never is. Time is passed in, so only the test of tamsel-cli
// itself waits for it.

#include "cli/progress_line.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/child_process.h"

namespace tamsel::cli {
namespace {

using namespace std::chrono_literals;
using Stage = RunHost::Stage;

// Both ends of a channel to draw on; Drawn() takes what has arrived so far.
class Channel {
public:
    explicit Channel(bool terminal) {
        int fds[2];
        if (terminal) {
            termios raw{};
            ::cfmakeraw(&raw);  // the bytes as written, no line discipline
            EXPECT_EQ(::openpty(&fds[0], &fds[1], nullptr, &raw, nullptr), 0);
        } else {
            EXPECT_EQ(::pipe(fds), 0);
        }
        reader_ = fds[0];
        writer_ = fds[1];
        ::fcntl(reader_, F_SETFL, O_NONBLOCK);
    }
    ~Channel() {
        ::close(reader_);
        ::close(writer_);
    }
    int Writer() const { return writer_; }

    std::string Drawn() const {
        std::string text;
        char buffer[512];
        for (ssize_t got; (got = ::read(reader_, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
        return text;
    }

private:
    int reader_;
    int writer_;
};

const auto kStart = ProgressLine::Clock::time_point{} + 1h;

TEST(ProgressLine, OnATerminalShowsPercentageAndRateAfterHalfASecondAndIsErased) {
    Channel terminal(true);
    ProgressLine progress(terminal.Writer(), kStart);
    progress.Update(Stage::Reading, 10'000'000, 100'000'000, kStart + 400ms);
    EXPECT_EQ(terminal.Drawn(), "") << "a short run shows nothing";

    progress.Update(Stage::Reading, 50'000'000, 200'000'000, kStart + 500ms);
    EXPECT_EQ(terminal.Drawn(), "\r\x1b[KReading input: 25% of 200.0 MB, 100.0 MB/s");
    progress.Update(Stage::Reading, 60'000'000, 200'000'000, kStart + 550ms);
    EXPECT_EQ(terminal.Drawn(), "") << "redrawn at most ten times a second";

    // The rate counts from the start of the stage.
    progress.Update(Stage::Removing, 0, 200'000'000, kStart + 1s);
    progress.Update(Stage::Removing, 74'000'000, 200'000'000, kStart + 1500ms);
    EXPECT_EQ(terminal.Drawn(),
              "\r\x1b[KRemoving repeated lines: 0% of 200.0 MB"
              "\r\x1b[KRemoving repeated lines: 37% of 200.0 MB, 148.0 MB/s");
    progress.Update(Stage::Writing, 1'000'000, 2'000'000, kStart + 2s);
    EXPECT_EQ(terminal.Drawn(), "\r\x1b[KWriting output: 50% of 2.0 MB");
    progress.Erase();
    EXPECT_EQ(terminal.Drawn(), "\r\x1b[K");
    progress.Erase();
    EXPECT_EQ(terminal.Drawn(), "") << "nothing left to erase";
}

TEST(ProgressLine, StandardInputOfUnknownLengthShowsTheAmountRead) {
    Channel terminal(true);
    ProgressLine progress(terminal.Writer(), kStart);
    progress.Update(Stage::Reading, 3'000'000, 0, kStart + 2s);
    EXPECT_EQ(terminal.Drawn(), "\r\x1b[KReading input: 3.0 MB, 1.5 MB/s");
}

TEST(ProgressLine, StoppedDrawsNoMore) {
    Channel terminal(true);
    ProgressLine progress(terminal.Writer(), kStart);
    progress.Update(Stage::Reading, 1'000'000, 2'000'000, kStart + 1s);
    progress.Stop();
    EXPECT_EQ(terminal.Drawn(), "\r\x1b[KReading input: 50% of 2.0 MB, 1.0 MB/s\r\x1b[K");
    progress.Update(Stage::Removing, 1'000'000, 2'000'000, kStart + 2s);
    EXPECT_EQ(terminal.Drawn(), "");
}

TEST(ProgressLine, NeverDrawnIntoAPipe) {
    Channel pipe(false);
    ProgressLine progress(pipe.Writer(), kStart);
    progress.Update(Stage::Reading, 50, 100, kStart + 10s);
    progress.Update(Stage::Removing, 90, 100, kStart + 20s);
    progress.Erase();
    EXPECT_EQ(pipe.Drawn(), "");
}

// tamsel-cli itself with its standard output and error on a terminal,
// reading a pipe fed slowly enough that the run outlasts half a second, in
// a mode that writes once the input has ended (the last of each line).
TEST(ProgressLine, TamselCliDrawsItOnTheTerminalAndErasesItBeforeTheKeptLines) {
    Channel terminal(true);
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);  // the writing end stays with the test
    const pid_t child = testing::StartProgram({TAMSEL_CLI, "--eol", "lf", "--keep=last", "-", "-"},
                                              {input[0], terminal.Writer(), terminal.Writer()});
    ::close(input[0]);
    std::string drawn;
    int lines = 0;
    for (; lines < 3 || (lines < 100 && drawn.find("MB/s") == std::string::npos); ++lines) {
        const std::string text = "line " + std::to_string(lines % 3) + "\n";
        ASSERT_EQ(::write(input[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        std::this_thread::sleep_for(50ms);
        drawn += terminal.Drawn();
    }
    ::close(input[1]);
    const int status = testing::WaitForChild(child);
    drawn += terminal.Drawn();

    EXPECT_TRUE(drawn.starts_with("\r\x1b[KReading input: 0.0 MB, ")) << drawn;
    const std::string counts =
        "Loaded " + std::to_string(lines) + " lines.\nRemaining lines: 3\nRemoved: " + std::to_string(lines - 2) + "\n";
    std::string lastOfEach;
    for (int line = lines - 3; line < lines; ++line) lastOfEach += "line " + std::to_string(line % 3) + "\n";
    EXPECT_TRUE(drawn.ends_with("MB/s\r\x1b[K" + lastOfEach + counts)) << drawn;
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tamsel::cli
