// Runs started with "Remove Duplicates": the texts and the output file, the
// failures shown in a message box, and what the window does with clicks,
// typing and closing while a run is going on.
#include "window/form1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "tests/support/files.h"
#include "tests/window/modal.h"

namespace {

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

// Enough distinct lines that a run lasts well past the window's first turn
// to handle events.
std::string ManyDistinctLines() { return tamsel::testing::DistinctLines(1'000'000); }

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

TEST(Form1Run, TheWindowHandlesClicksAndTypingDuringARun) {
    TempDir dir;
    const std::string lines = ManyDistinctLines();
    WriteFile(dir / "big.txt", lines);
    WriteFile(dir / "small.txt", "s\r\n");
    Form1 form;
    form.show();
    SetPaths(form, dir / "big.txt", dir / "out.txt");
    bool duringRun = false;
    QTimer::singleShot(0, [&] {
        duringRun = form.c->text() == QStringLiteral("Busy...");
        // Another run on another file, and a new output path.
        form.Text1[0]->setText(QString::fromStdString(dir / "small.txt"));
        form.Command2->click();
        form.Text1[1]->setText(QString::fromStdString(dir / "edited.txt"));
    });
    form.Command2->click();
    ASSERT_TRUE(duringRun);
    const std::vector<QString> expected = {"Loaded 1000000 lines.", "Remaining lines: 1000000", "Removed: 1"};
    EXPECT_EQ(Results(form), expected) << "the second click was ignored";
    EXPECT_EQ(ReadFile(dir / "edited.txt"), lines) << "the output path is read when writing begins";
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"big.txt", "edited.txt", "small.txt"}));
}

TEST(Form1Run, ClosingTheWindowDuringARunEndsTheProgramAndLeavesTheOutput) {
    TempDir dir;
    WriteFile(dir / "big.txt", ManyDistinctLines());
    WriteFile(dir / "out.txt", "old\r\n");
    Form1 form;
    form.show();
    SetPaths(form, dir / "big.txt", dir / "out.txt");
    bool duringRun = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            duringRun = form.c->text() == QStringLiteral("Busy...");
            form.close();
        });
        form.Command2->click();
    });
    QTimer stuck;
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    stuck.start(60'000);
    EXPECT_EQ(QApplication::exec(), 0) << "the event loop ended";
    EXPECT_TRUE(duringRun);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "old\r\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"big.txt", "out.txt"})) << "no temporary file left";
}

}  // namespace
