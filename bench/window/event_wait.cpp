// How long the window leaves events waiting in each phase of a run: a second
// thread posts an event to the window's thread every millisecond, stamped
// with the time it was posted, and the wait is timed when the event is
// handled. The run is the one a click on "Remove Duplicates" starts, with
// the window shown, on two inputs: 400 MB of one repeated line and 250 MB of
// distinct lines. Each event counts for the phase it was posted in: reading
// (from the click until the input is read), removing (until the counts are
// shown) or writing (until the output is in place).
//
// Then, once for each phase, the window is closed as that phase begins, and
// the time from the close until the window's run has ended and the window
// is destroyed is measured.
//
// Prints, per input and phase, how many events were timed and the median,
// 99th percentile and longest of their waits, and the longest wait that
// recurs: each wait is placed by the MiB of the phase's progress it was
// posted at, and a place's wait recurs as the shortest of the rounds'
// longest there. A step of the run's own that keeps the window from its
// events comes at the same place in every round; a pause of the machine's
// (a virtual processor not run for tens of milliseconds) seldom does. Then the same for the window
// left idle as long as all the timed runs took, the machine's own share. Runs on Qt's offscreen platform
// unless told otherwise.
//
// Usage: window_event_wait [ROUNDS] [FOLDER]
//   FOLDER holds the inputs (made there when missing); default a fresh
//   temporary folder.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "removal/run/removal_run.h"
#include "window/form1.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

enum Phase { kReading, kRemoving, kWriting, kPhases };
constexpr std::array<const char*, kPhases> kPhaseNames = {"reading", "removing", "writing"};

// Notes when each phase of the run begins; everything else goes straight to
// the window. `onPhase` is told of each new phase.
class PhaseClock final : public tamsel::RunHost {
public:
    // `progress`, when given, follows the bytes the current phase has done.
    PhaseClock(tamsel::RunHost& window, std::function<void(Phase)> onPhase,
               std::atomic<std::uint64_t>* progress = nullptr)
        : window_(window), onPhase_(std::move(onPhase)), progress_(progress) {
        Begin(kReading);
    }

    std::string InputPath() override { return window_.InputPath(); }
    std::string OutputPath() override { return window_.OutputPath(); }
    void Loaded(std::int64_t loaded) override {
        window_.Loaded(loaded);
        Begin(kRemoving);
    }
    void Counted(const tamsel::Counts& counts) override {
        Begin(kWriting);
        window_.Counted(counts);
    }
    void Yield() override { window_.Yield(); }
    void ShowProgress(Stage stage, std::uint64_t done, std::uint64_t total) override {
        if (progress_ != nullptr) progress_->store(done, std::memory_order_relaxed);
        window_.ShowProgress(stage, done, total);
    }
    void Waiting() override { window_.Waiting(); }
    bool AttendsWhileWaiting() const override { return window_.AttendsWhileWaiting(); }
    void OutputComplete() override { window_.OutputComplete(); }

    std::array<Clock::time_point, kPhases + 1> starts{};  // the last: the run's end
    void End() { starts[kPhases] = Clock::now(); }

private:
    void Begin(Phase phase) {
        starts[phase] = Clock::now();
        if (progress_ != nullptr) progress_->store(0, std::memory_order_relaxed);
        if (onPhase_) onPhase_(phase);
    }

    tamsel::RunHost& window_;
    std::function<void(Phase)> onPhase_;
    std::atomic<std::uint64_t>* progress_;
};

// An event that knows when it was posted, and at which MiB of the phase's
// progress.
class StampedEvent final : public QEvent {
public:
    static QEvent::Type Type() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    explicit StampedEvent(std::uint64_t mib) : QEvent(Type()), posted(Clock::now()), mib(mib) {}
    const Clock::time_point posted;
    const std::uint64_t mib;
};

struct Wait {
    Clock::time_point posted;
    Clock::duration wait;
    std::uint64_t mib;
};

// Receives the stamped events on the window's thread and times them.
class WaitTimer final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != StampedEvent::Type()) return QObject::event(event);
        const auto& stamped = static_cast<const StampedEvent&>(*event);
        waits.push_back({stamped.posted, Clock::now() - stamped.posted, stamped.mib});
        return true;
    }
    std::vector<Wait> waits;
};

// Posts a stamped event to `receiver` every millisecond while it lives,
// placed by `progress` when given.
class Poster {
public:
    explicit Poster(QObject* receiver, const std::atomic<std::uint64_t>* progress = nullptr)
        : thread_([this, receiver, progress] {
              while (!stop_) {
                  const std::uint64_t done = progress != nullptr ? progress->load(std::memory_order_relaxed) : 0;
                  QCoreApplication::postEvent(receiver, new StampedEvent(done >> 20));
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Poster() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

struct Input {
    const char* name;
    std::string path;
};

// Writes `bytes` bytes of lines made by `line(i)`, unless the file is there.
template <class MakeLine>
void MakeInput(const std::string& path, std::uint64_t bytes, MakeLine line) {
    if (QFileInfo(QString::fromStdString(path)).size() >= static_cast<qint64>(bytes)) return;
    std::ofstream out(path, std::ios::binary);
    std::string buffer;
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; written < bytes; ++i) {
        buffer += line(i);
        if (buffer.size() < (1 << 20)) continue;
        out << buffer;
        written += buffer.size();
        buffer.clear();
    }
}

std::vector<Input> MakeInputs(const std::string& folder) {
    std::vector<Input> inputs = {{"400 MB of one repeated line", folder + "/repeated.txt"},
                                 {"250 MB of distinct lines", folder + "/distinct.txt"}};
    MakeInput(inputs[0].path, 400'000'000, [](std::uint64_t) { return std::string("one line, over and over\r\n"); });
    MakeInput(inputs[1].path, 250'000'000, [](std::uint64_t i) { return "line number " + std::to_string(i) + "\r\n"; });
    return inputs;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

std::unique_ptr<Form1> MakeWindow(const std::string& input, const std::string& output, Form1::Run run) {
    auto form = std::make_unique<Form1>(std::move(run));
    form->show();
    form->Text1[0]->setText(QString::fromStdString(input));
    form->Text1[1]->setText(QString::fromStdString(output));
    return form;
}

// Which phase `time` falls in.
Phase PhaseAt(const std::array<Clock::time_point, kPhases + 1>& starts, Clock::time_point time) {
    Phase phase = kReading;
    for (int next = kRemoving; next < kPhases; ++next) {
        if (starts[next] <= time) phase = static_cast<Phase>(next);
    }
    return phase;
}

// The waits of one phase, in ms, and each round's longest at each MiB of
// its progress.
struct Waits {
    std::vector<double> all;
    std::vector<std::map<std::uint64_t, double>> longestAt;  // per round

    void Add(int round, const Wait& wait) {
        const double ms = Milliseconds(wait.wait);
        all.push_back(ms);
        if (longestAt.size() <= static_cast<std::size_t>(round)) longestAt.resize(round + 1);
        double& longest = longestAt[round][wait.mib];
        longest = std::max(longest, ms);
    }

    // The longest wait that every round had at the same place: the most,
    // over the places, of the least of the rounds' longest there.
    double Recurring() const {
        if (longestAt.empty()) return 0;
        double recurring = 0;
        for (const auto& [mib, first] : longestAt.front()) {
            double least = first;
            for (const auto& round : longestAt) {
                const auto there = round.find(mib);
                least = there == round.end() ? 0 : std::min(least, there->second);
            }
            recurring = std::max(recurring, least);
        }
        return recurring;
    }
};

struct Figures {
    std::array<Waits, kPhases> waits;
    std::vector<double> runTimes;
    std::array<double, kPhases> closeTimes{};
};

// Runs `rounds` times in one window, as a person clicking again would, and
// sorts the waits by phase.
void TimeWaits(const std::string& input, const std::string& output, int rounds, Figures& figures) {
    std::array<Clock::time_point, kPhases + 1> starts{};
    std::atomic<std::uint64_t> progress = 0;
    const std::unique_ptr<Form1> form =
        MakeWindow(input, output, [&](tamsel::LineStore& store, tamsel::RunHost& window) {
            PhaseClock clock(window, {}, &progress);
            tamsel::RemoveDuplicates(store, clock);
            clock.End();
            starts = clock.starts;
        });
    for (int round = 0; round < rounds; ++round) {
        WaitTimer timer;
        {
            Poster poster(&timer, &progress);
            form->Command2->click();
        }
        figures.runTimes.push_back(Milliseconds(starts[kPhases] - starts[kReading]));
        for (const Wait& wait : timer.waits) {
            if (wait.posted < starts[kReading] || wait.posted >= starts[kPhases]) continue;
            figures.waits[PhaseAt(starts, wait.posted)].Add(round, wait);
        }
    }
}

// The same timing with the window idle, its event loop running and no run,
// for `milliseconds`: how long the machine itself leaves events waiting (a
// virtual machine's processor may be paused for tens of milliseconds).
std::vector<double> TimeIdleWaits(int milliseconds) {
    WaitTimer timer;
    {
        Poster poster(&timer);
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }
    std::vector<double> waits;
    for (const Wait& wait : timer.waits) waits.push_back(Milliseconds(wait.wait));
    return waits;
}

// Closes a fresh window as `phase` begins, the close queued as a person's
// would be, and times until the window's run has ended and the window is
// gone.
double TimeClose(const std::string& input, const std::string& output, Phase phase) {
    Clock::time_point closed;
    std::unique_ptr<Form1> form;
    form = MakeWindow(input, output, [&](tamsel::LineStore& store, tamsel::RunHost& window) {
        PhaseClock clock(window, [&](Phase begun) {
            if (begun != phase) return;
            closed = Clock::now();
            QMetaObject::invokeMethod(form.get(), &QWidget::close, Qt::QueuedConnection);
        });
        tamsel::RemoveDuplicates(store, clock);
    });
    form->Command2->click();
    form.reset();
    return Milliseconds(Clock::now() - closed);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    QTemporaryDir temporary;
    const std::string folder = argc > 2 ? argv[2] : temporary.path().toStdString();
    const std::vector<Input> inputs = MakeInputs(folder);
    const std::string output = folder + "/out.txt";

    std::printf("Events posted every 1 ms from a second thread, %d runs per input; waits in ms.\n", rounds);
    std::printf("%-30s %-9s %8s %8s %8s %8s %9s %10s\n", "input", "phase", "events", "median", "p99", "max",
                "recurring", "close (ms)");
    bool withinLimit = true;
    double runsTook = 0;  // ms, all timed runs together
    for (const Input& input : inputs) {
        Figures figures;
        TimeWaits(input.path, output, rounds, figures);
        for (int phase = 0; phase < kPhases; ++phase) {
            figures.closeTimes[phase] = TimeClose(input.path, output, static_cast<Phase>(phase));
        }
        for (int phase = 0; phase < kPhases; ++phase) {
            const Waits& waits = figures.waits[phase];
            const double longest = Percentile(waits.all, 1.0);
            withinLimit = withinLimit && longest <= 50.0;
            std::printf("%-30s %-9s %8zu %8.1f %8.1f %8.1f %9.1f %10.1f\n", input.name, kPhaseNames[phase],
                        waits.all.size(), Percentile(waits.all, 0.5), Percentile(waits.all, 0.99), longest,
                        waits.Recurring(), figures.closeTimes[phase]);
        }
        std::sort(figures.runTimes.begin(), figures.runTimes.end());
        std::printf("%-30s median run %.0f ms\n", input.name, figures.runTimes[figures.runTimes.size() / 2]);
        for (const double runTime : figures.runTimes) runsTook += runTime;
    }
    const std::vector<double> idle = TimeIdleWaits(static_cast<int>(runsTook));
    std::printf("%-30s %-9s %8zu %8.1f %8.1f %8.1f\n", "the idle window, as long", "no run", idle.size(),
                Percentile(idle, 0.5), Percentile(idle, 0.99), Percentile(idle, 1.0));
    return withinLimit ? 0 : 1;
}
