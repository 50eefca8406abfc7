// Runs started with "Remove Duplicates": the texts and the output file, the
// failures shown in a message box, and what the window does with clicks,
// typing and closing while a run is going on.
#include "window/form1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>

#include "tests/support/files.h"
#include "tests/window/launcher_signals.h"
#include "tests/window/modal.h"

namespace {

using tamsel::testing::LauncherSignals;
using tamsel::testing::OnModal;
using tamsel::testing::ReadFile;
using tamsel::testing::TempDir;
using tamsel::testing::WriteFile;

void SetPaths(Form1& form, const std::string& input, const std::string& output) {
    form.Text1[0]->setText(QString::fromStdString(input));
    form.Text1[1]->setText(QString::fromStdString(output));
}

std::vector<QString> Results(const Form1& form) {
    return {form.lblResult[0]->text(), form.lblResult[1]->text(), form.lblResult[2]->text()};
}

TEST(Form1Run, ShowsTheCountsAndWritesTheKeptLines) {
    TempDir dir;
    WriteFile(dir / "in.txt", "b\r\na\r\nb\r\n\r\nA\r\n");
    Form1 form;
    form.show();
    SetPaths(form, dir / "in.txt", dir / "out.txt");
    form.Command2->click();
    EXPECT_EQ(ReadFile(dir / "out.txt"), "b\r\na\r\nA\r\n");
    EXPECT_EQ(form.c->text(), QStringLiteral("Ready!"));
    const std::vector<QString> expected = {"Loaded 5 lines.", "Remaining lines: 3", "Removed: 3"};
    EXPECT_EQ(Results(form), expected);
    for (QLabel* label : form.lblResult) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << "grown to fit";
        EXPECT_GE(label->height(), label->fontMetrics().height());
    }
    EXPECT_EQ(form.lblResult[2]->geometry().topLeft(), QPoint(8, 48)) << "grows to the right";
}

struct FailureCase {
    const char* name;
    std::string input, output;
    std::vector<std::string> mentioned;  // in the message
    std::vector<QString> results;        // what the steps before the failure showed
};

TEST(Form1Run, AFailureIsShownAndTheWindowStaysUsable) {
    TempDir dir;
    WriteFile(dir / "in.txt", "x\r\nx\r\n");
    const std::vector<FailureCase> cases = {
        {"both boxes empty", "", "", {"No input file given"}, {"", "", ""}},
        {"input in a missing folder",
         dir / "nowhere/in.txt",
         dir / "out.txt",
         {dir / "nowhere/in.txt", "No such file or directory"},
         {"", "", ""}},
        {"output in a missing folder",
         dir / "in.txt",
         dir / "nowhere/out.txt",
         {dir / "nowhere/out.txt", "No such file or directory"},
         {"Loaded 2 lines.", "Remaining lines: 1", "Removed: 2"}},
    };
    Form1 form;
    form.show();
    for (const FailureCase& failure : cases) {
        SCOPED_TRACE(failure.name);
        SetPaths(form, failure.input, failure.output);
        QString title, message;
        OnModal<QMessageBox> closeBox([&](QMessageBox& box) {
            title = box.windowTitle();
            message = box.text();
            box.button(QMessageBox::Ok)->click();
        });
        form.Command2->click();
        ASSERT_TRUE(closeBox.Shown());
        EXPECT_EQ(title, QStringLiteral("Tamsel"));
        for (const std::string& part : failure.mentioned) {
            EXPECT_TRUE(message.contains(QString::fromStdString(part))) << message.toStdString();
        }
        EXPECT_EQ(Results(form), failure.results);
    }
    EXPECT_TRUE(form.isVisible());
    SetPaths(form, dir / "in.txt", dir / "out.txt");
    form.Command2->click();
    EXPECT_EQ(ReadFile(dir / "out.txt"), "x\r\n") << "the next run works";
}

// Paths are only paths: the boxes hand them to the run untouched, and a
// failure names them exactly as typed, with nothing taken for markup or for
// a placeholder.
TEST(Form1Run, OddPathsAreUsedAndShownAsTyped) {
    const std::vector<std::string> names = {
        "two  spaces and a trailing one ", "\"double\" and 'single' quotes",
        "a\nnew line and a\ttab",          "non-ASCII: \xc3\xa9t\xc3\xa9 \xe2\x98\x83 \xe6\x97\xa5\xe6\x9c\xac",
        "<b>markup<br>&amp; %1",
    };
    Form1 form;
    form.show();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TempDir dir;
        WriteFile(dir / name, "b\r\na\r\nb\r\n");
        SetPaths(form, dir / name, dir / (name + ".out"));
        form.Command2->click();
        EXPECT_EQ(ReadFile(dir / (name + ".out")), "b\r\na\r\n");

        SetPaths(form, dir / name, dir / name + "/out.txt");
        QString message;
        OnModal<QMessageBox> closeBox([&](QMessageBox& box) {
            message = box.text();
            box.button(QMessageBox::Ok)->click();
        });
        form.Command2->click();
        ASSERT_TRUE(closeBox.Shown());
        EXPECT_EQ(message.toStdString(), "Cannot write output file \"" + (dir / name) + "/out.txt\": Not a directory");
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{name, name + ".out"}));
    }
}

// The phases of a run in which the window handles its events: each is made
// to last, on a small input, by repeating the host call the run makes in it.
enum class Phase { Reading, StoringNewLines, WorkingThroughLines, Writing, CompletingOutput };

struct PhaseCase {
    const char* name;
    Phase phase;
};

const PhaseCase kPhases[] = {
    {"reading the input", Phase::Reading},
    {"storing new lines", Phase::StoringNewLines},
    {"working through lines", Phase::WorkingThroughLines},
    {"writing the output", Phase::Writing},
    {"completing the output", Phase::CompletingOutput},
};

// Stands between the run and the window, passing the run's calls on; the
// hosts below change some of them.
class ToWindow : public tamsel::RunHost {
public:
    explicit ToWindow(tamsel::RunHost& window) : window_(window) {}

    std::string InputPath() override { return window_.InputPath(); }
    std::string OutputPath() override { return window_.OutputPath(); }
    void Loaded(std::int64_t loaded) override { window_.Loaded(loaded); }
    void Counted(const tamsel::Counts& counts) override { window_.Counted(counts); }
    void Yield() override { window_.Yield(); }
    void OutputComplete() override { window_.OutputComplete(); }
    void ShowProgress(Stage stage, std::uint64_t done, std::uint64_t total) override {
        window_.ShowProgress(stage, done, total);
    }

protected:
    tamsel::RunHost& window_;
};

// At the first call the run makes in `phase` it calls `begin` and then
// repeats that call every millisecond, as a long phase would, until `over`
// holds or the window throws; it notes in `overInTime` whether `over` came to
// hold.
class LongPhase final : public ToWindow {
public:
    LongPhase(tamsel::RunHost& window, Phase phase, std::function<void()> begin, std::function<bool()> over,
              bool& overInTime)
        : ToWindow(window), phase_(phase), begin_(std::move(begin)), over_(std::move(over)), overInTime_(overInTime) {}

    void Yield() override {
        window_.Yield();
        if (phase_ == Phase::StoringNewLines) Stretch([this] { window_.Yield(); });
    }
    void OutputComplete() override {
        window_.OutputComplete();
        if (phase_ == Phase::CompletingOutput) Stretch([this] { window_.OutputComplete(); });
    }
    void ShowProgress(Stage stage, std::uint64_t done, std::uint64_t total) override {
        window_.ShowProgress(stage, done, total);
        if (IsStretched(stage)) Stretch([&] { window_.ShowProgress(stage, done, total); });
    }

private:
    bool IsStretched(Stage stage) const {
        switch (phase_) {
            case Phase::Reading:
                return stage == Stage::Reading;
            case Phase::WorkingThroughLines:
                return stage == Stage::Removing;
            case Phase::Writing:
                return stage == Stage::Writing;
            case Phase::StoringNewLines:
            case Phase::CompletingOutput:
                return false;
        }
        return false;
    }

    void Stretch(const std::function<void()>& call) {
        if (stretched_) return;
        stretched_ = true;
        begin_();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!over_() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            call();
        }
        overInTime_ = over_();
    }

    const Phase phase_;
    const std::function<void()> begin_;
    const std::function<bool()> over_;
    bool& overInTime_;
    bool stretched_ = false;
};

// A click of the mouse on `button`, queued as a person's would be until the
// window next handles its events.
void PostClick(QAbstractButton* button) {
    const QPointF centre = QRectF(button->rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QCoreApplication::postEvent(
            button, new QMouseEvent(type, centre, button->mapToGlobal(centre), Qt::LeftButton, held, Qt::NoModifier));
    }
}

// Lines enough that every stage of the run reports its progress at least
// once: over 1 MiB of them, all kept.
std::string LinesPastAMebibyte() { return tamsel::testing::DistinctLines(200'000, "line "); }

// A window whose runs go through LongPhase, counted.
struct WindowWithLongPhase {
    WindowWithLongPhase(Phase phase, std::function<void()> begin, std::function<bool()> over)
        : form([=, this](tamsel::LineStore& store, tamsel::RunHost& window) {
              ++runs;
              LongPhase host(window, phase, begin, over, overInTime);
              tamsel::RemoveDuplicates(store, host);
          }) {
        form.show();
    }

    int runs = 0;
    bool overInTime = false;
    Form1 form;
};

TEST(Form1Run, ClicksOnRemoveDuplicatesDuringARunAreIgnored) {
    const std::string lines = LinesPastAMebibyte();
    for (const PhaseCase& during : kPhases) {
        SCOPED_TRACE(during.name);
        TempDir dir;
        WriteFile(dir / "in.txt", lines);
        int clicksDuringRun = 0;
        WindowWithLongPhase window(
            during.phase, [&] { PostClick(window.form.Command2), PostClick(window.form.Command2); },
            [&] { return clicksDuringRun == 2; });
        SetPaths(window.form, dir / "in.txt", dir / "out.txt");
        // Counted after the window's own handling, so the first click only
        // once its run is over.
        QObject::connect(window.form.Command2, &QPushButton::clicked, [&] { ++clicksDuringRun; });
        window.form.Command2->click();
        // See whether anything follows the run.
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.overInTime) << "both clicks were handled during the phase";
        EXPECT_EQ(clicksDuringRun, 3);
        EXPECT_EQ(window.runs, 1);
        EXPECT_TRUE(ReadFile(dir / "out.txt") == lines) << "all lines kept";
        EXPECT_EQ(Results(window.form)[1], QStringLiteral("Remaining lines: 200000"));
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

// A click that arrives after the window last handled its events during a
// run is dropped at the run's end, not taken for a new run.
TEST(Form1Run, AClickAtTheVeryEndOfARunStartsNoOtherRun) {
    TempDir dir;
    WriteFile(dir / "in.txt", "a\r\na\r\n");
    int runs = 0;
    Form1 form([&](tamsel::LineStore& store, tamsel::RunHost& host) {
        ++runs;
        tamsel::RemoveDuplicates(store, host);
        PostClick(form.Command2);
    });
    form.show();
    SetPaths(form, dir / "in.txt", dir / "out.txt");
    form.Command2->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "a\r\n");
}

TEST(Form1Run, TypingDuringARunDecidesWhereTheOutputGoes) {
    TempDir dir;
    const std::string lines = LinesPastAMebibyte();
    WriteFile(dir / "in.txt", lines);
    bool typed = false;
    WindowWithLongPhase window(
        Phase::StoringNewLines,
        [&] {
            QTimer::singleShot(0, [&] {
                window.form.Text1[0]->setText(QString::fromStdString(dir / "other.txt"));
                window.form.Text1[1]->setText(QString::fromStdString(dir / "edited.txt"));
                typed = true;
            });
        },
        [&] { return typed; });
    SetPaths(window.form, dir / "in.txt", dir / "out.txt");
    window.form.Command2->click();
    EXPECT_TRUE(window.overInTime);
    EXPECT_TRUE(ReadFile(dir / "edited.txt") == lines) << "the output path is read when writing begins";
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"edited.txt", "in.txt"}));
}

// Closing ends the program during any phase; the old output stays as it was
// and no temporary copy is left beside it.
TEST(Form1Run, ClosingTheWindowDuringARunEndsTheProgramAndLeavesTheOutput) {
    const std::string lines = LinesPastAMebibyte();
    for (const PhaseCase& during : kPhases) {
        SCOPED_TRACE(during.name);
        TempDir dir;
        WriteFile(dir / "in.txt", lines);
        WriteFile(dir / "out.txt", "old\r\n");
        bool closing = false;
        WindowWithLongPhase window(
            during.phase,
            [&] {
                closing = true;
                QMetaObject::invokeMethod(&window.form, &QWidget::close, Qt::QueuedConnection);
            },
            [] { return false; });
        SetPaths(window.form, dir / "in.txt", dir / "out.txt");
        QTimer::singleShot(0, window.form.Command2, &QPushButton::click);
        QTimer stuck;
        QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        stuck.start(60'000);
        EXPECT_EQ(QApplication::exec(), 0) << "the event loop ended";
        EXPECT_TRUE(closing);
        EXPECT_EQ(window.runs, 1);
        EXPECT_EQ(ReadFile(dir / "out.txt"), "old\r\n");
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.txt", "out.txt"})) << "no temporary file left";
    }
}

// Makes every step the run reports last longer, as a slow disk would, and
// calls `atStep` each time once the window has seen the step.
class SlowSteps final : public ToWindow {
public:
    SlowSteps(tamsel::RunHost& window, std::function<void()> atStep) : ToWindow(window), atStep_(std::move(atStep)) {}

    void ShowProgress(Stage stage, std::uint64_t done, std::uint64_t total) override {
        ToWindow::ShowProgress(stage, done, total);
        atStep_();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }

private:
    const std::function<void()> atStep_;
};

// What the window shows of its run at one moment.
struct Moment {
    std::string title;
    bool busyCursor;
};

Moment Now(const Form1& form) { return {form.windowTitle().toStdString(), form.cursor().shape() == Qt::BusyCursor}; }

// The percentage in a title such as "37% – Tamsel", or -1 for "Tamsel".
int PercentIn(const std::string& title) {
    if (title == "Tamsel") return -1;
    static const QRegularExpression withPercent(QStringLiteral("^(\\d+)% \u2013 Tamsel$"));
    const QRegularExpressionMatch match = withPercent.match(QString::fromStdString(title));
    EXPECT_TRUE(match.hasMatch()) << title;
    return match.hasMatch() ? match.captured(1).toInt() : -2;
}

std::vector<int> Percentages(const std::vector<Moment>& moments) {
    std::vector<int> percents;
    for (const Moment& moment : moments) percents.push_back(PercentIn(moment.title));
    return percents;
}

// The percentages the title has shown, each once.
std::vector<int> ShownPercentages(const std::vector<Moment>& moments) {
    std::vector<int> shown;
    for (const int percent : Percentages(moments)) {
        if (percent >= 0 && (shown.empty() || shown.back() != percent)) shown.push_back(percent);
    }
    return shown;
}

bool TwoPercentagesShown(const std::vector<Moment>& moments) { return ShownPercentages(moments).size() >= 2; }

enum class Ending { Done, Failed, Abandoned };

struct EndingCase {
    const char* name;
    Ending ending;
};

// A run made long shows "Tamsel" for its first half second, then rising
// percentages, and the busy cursor throughout; however it ends, "Tamsel" and
// the usual cursor are back: before a failure's message box, and as a closed
// window abandons the run.
TEST(Form1Run, ALongRunShowsItsRisingProgressAndTheBusyCursorUntilItEnds) {
    const std::string lines = tamsel::testing::DistinctLines(800'000, "line ");  // 10 steps a stage
    const EndingCase endings[] = {
        {"done", Ending::Done},
        {"failed: the output in a missing folder", Ending::Failed},
        {"abandoned: the window closed", Ending::Abandoned},
    };
    for (const EndingCase& end : endings) {
        SCOPED_TRACE(end.name);
        TempDir dir;
        WriteFile(dir / "in.txt", lines);
        std::vector<Moment> moments;
        bool closing = false;
        Form1 form([&](tamsel::LineStore& store, tamsel::RunHost& window) {
            SlowSteps host(window, [&] {
                moments.push_back(Now(form));
                if (end.ending != Ending::Abandoned || closing || !TwoPercentagesShown(moments)) return;
                closing = true;
                QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
            });
            tamsel::RemoveDuplicates(store, host);
        });
        form.show();
        SetPaths(form, dir / "in.txt", dir / (end.ending == Ending::Failed ? "nowhere/out.txt" : "out.txt"));
        std::optional<Moment> atMessage;
        OnModal<QMessageBox> closeBox([&](QMessageBox& box) {
            atMessage = Now(form);
            box.button(QMessageBox::Ok)->click();
        });
        if (end.ending == Ending::Abandoned) {
            QTimer::singleShot(0, form.Command2, &QPushButton::click);
            EXPECT_EQ(QApplication::exec(), 0);
            EXPECT_TRUE(closing);
        } else {
            form.Command2->click();
        }

        const std::vector<int> percents = Percentages(moments);
        SCOPED_TRACE(::testing::PrintToString(percents));
        ASSERT_FALSE(percents.empty());
        EXPECT_EQ(percents.front(), -1) << "the first step comes before half a second";
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << "rising, and never back to Tamsel";
        EXPECT_TRUE(TwoPercentagesShown(moments));
        EXPECT_TRUE(std::all_of(moments.begin(), moments.end(), [](const Moment& at) { return at.busyCursor; }));
        ASSERT_EQ(atMessage.has_value(), end.ending == Ending::Failed);
        if (atMessage) {
            SCOPED_TRACE("while the message box shows");
            EXPECT_EQ(atMessage->title, "Tamsel");
            EXPECT_FALSE(atMessage->busyCursor);
        }
        EXPECT_EQ(Now(form).title, "Tamsel");
        EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
    }
}

// Handles the window's events until `done` holds, for at most ten seconds.
void WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// On a session bus (CTest starts a private one), the task bar entry shows
// the same rising percentages as the title, then loses its bar at the end.
TEST(Form1RunOnSessionBus, ALongRunShowsItsProgressOnTheTaskBarEntry) {
    LauncherSignals launcher;
    if (!launcher.IsConnected()) GTEST_SKIP() << "no session bus: run it under dbus-run-session";
    TempDir dir;
    WriteFile(dir / "in.txt", tamsel::testing::DistinctLines(800'000, "line "));
    std::vector<Moment> moments;
    Form1 form([&](tamsel::LineStore& store, tamsel::RunHost& window) {
        SlowSteps host(window, [&] { moments.push_back(Now(form)); });
        tamsel::RemoveDuplicates(store, host);
    });
    form.show();
    SetPaths(form, dir / "in.txt", dir / "out.txt");
    form.Command2->click();
    const auto& updates = launcher.updates();
    const auto visible = [](const LauncherSignals::Update& update) {
        return update.properties.value(QStringLiteral("progress-visible")).toBool();
    };
    WaitUntil([&] { return !updates.empty() && !visible(updates.back()); });

    ASSERT_FALSE(updates.empty());
    std::vector<int> onTheEntry;
    for (const LauncherSignals::Update& update : updates) {
        EXPECT_EQ(update.application.toStdString(), "application://org.tamsel.Tamsel.desktop");
        EXPECT_EQ(update.path.toStdString(), "/org/tamsel/Tamsel");
        EXPECT_EQ(update.signature.toStdString(), "sa{sv}");
        if (!visible(update)) continue;
        onTheEntry.push_back(qRound(update.properties.value(QStringLiteral("progress")).toDouble() * 100));
    }
    EXPECT_EQ(onTheEntry, ShownPercentages(moments)) << "the title's percentages, in order";
    EXPECT_EQ(onTheEntry.size() + 1, updates.size()) << "one update takes the bar away, the last";
    EXPECT_FALSE(visible(updates.back()));
    EXPECT_GE(onTheEntry.size(), 2u);
}

}  // namespace
