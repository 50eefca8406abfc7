// What the window's yield costs a run: 1,000,000 distinct lines through Form1
// (the run a click on "Remove Duplicates" starts, with the window shown)
// against the same run with a yield that does nothing, in alternating rounds.
// Prints the medians of wall-clock and of CPU time (the process's, every
// thread counted; less disturbed by other programs on a busy machine), their
// ratios, and how often the window got to handle its events during its runs. Runs on Qt's offscreen platform unless
// told otherwise.
//
// Usage: window_yield_overhead [ROUNDS]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include "removal/run/removal_run.h"
#include "window/form1.h"
#include "window/store_retirement.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 1'000'000;

class NoYieldHost final : public tamsel::RunHost {
public:
    NoYieldHost(std::string input, std::string output) : input_(std::move(input)), output_(std::move(output)) {}
    std::string InputPath() override { return input_; }
    std::string OutputPath() override { return output_; }
    void Loaded(std::int64_t) override {}
    void Counted(const tamsel::Counts&) override {}
    void Yield() override {}
    // The window's way through the run, so that only the yield differs.
    bool AttendsWhileWaiting() const override { return true; }

private:
    std::string input_, output_;
};

void WriteDistinctLines(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < kLines; ++i) out << "line number " << i << "\r\n";
}

// The CPU time the whole process has used.
double CpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Times every turn the window takes to handle its events, through a timer
// that fires on each of them.
struct EventTurns {
    QTimer everyTurn;
    std::vector<Clock::time_point> times;

    EventTurns() {
        QObject::connect(&everyTurn, &QTimer::timeout, [this] { times.push_back(Clock::now()); });
        everyTurn.start(0);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;

    QTemporaryDir dir;
    const std::string input = dir.filePath("lines.txt").toStdString();
    const std::string output = dir.filePath("out.txt").toStdString();
    WriteDistinctLines(input);

    Form1 form;
    form.show();
    form.Text1[0]->setText(QString::fromStdString(input));
    form.Text1[1]->setText(QString::fromStdString(output));
    // Like the window, a fresh store for every run, the last one freed aside.
    auto store = std::make_unique<tamsel::LineStore>();
    StoreRetirement retirement;
    NoYieldHost noYield(input, output);

    std::vector<double> windowTimes, noYieldTimes, windowCpu, noYieldCpu, longestGaps;
    std::size_t turns = 0;
    const auto timeWindow = [&] {
        EventTurns events;
        const double cpu = CpuMilliseconds();
        const Clock::time_point start = Clock::now();
        form.Command2->click();
        const Clock::time_point end = Clock::now();
        windowTimes.push_back(Milliseconds(end - start));
        windowCpu.push_back(CpuMilliseconds() - cpu);
        double longest = 0;
        for (std::size_t i = 1; i < events.times.size(); ++i) {
            longest = std::max(longest, Milliseconds(events.times[i] - events.times[i - 1]));
        }
        longestGaps.push_back(longest);
        turns += events.times.size();
    };
    const auto timeNoYield = [&] {
        const double cpu = CpuMilliseconds();
        const Clock::time_point start = Clock::now();
        retirement.Retire(std::exchange(store, std::make_unique<tamsel::LineStore>()), [] {});
        tamsel::RemoveDuplicates(*store, noYield);
        noYieldTimes.push_back(Milliseconds(Clock::now() - start));
        noYieldCpu.push_back(CpuMilliseconds() - cpu);
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            timeWindow();
            timeNoYield();
        } else {
            timeNoYield();
            timeWindow();
        }
    }

    const double window = Median(windowTimes), bare = Median(noYieldTimes);
    std::printf("%d distinct lines, %d rounds, medians:\n", kLines, rounds);
    const double windowCpuTime = Median(windowCpu), bareCpuTime = Median(noYieldCpu);
    std::printf("                              wall       CPU\n");
    std::printf("  through the window      %8.1f  %8.1f ms\n", window, windowCpuTime);
    std::printf("  with a no-op yield      %8.1f  %8.1f ms\n", bare, bareCpuTime);
    std::printf("  ratio                   %8.3f  %8.3f\n", window / bare, windowCpuTime / bareCpuTime);
    std::printf("  event turns per run     %8.1f\n", static_cast<double>(turns) / rounds);
    std::printf("  longest gap between turns %8.1f ms (median over the runs)\n", Median(longestGaps));
    return form.lblResult[1]->text() == QStringLiteral("Remaining lines: 1000000") ? 0 : 1;
}
