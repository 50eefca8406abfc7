// The program's one window: the input and output path boxes with their
// "Browse" buttons, the "Remove Duplicates" button, the status label and the
// results frame. It owns the line store and is the host of every run.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "removal/run/removal_run.h"
#include "removal/store/line_store.h"
#include "window/common_dialog.h"
#include "window/event_pump.h"
#include "window/launcher_entry.h"
#include "window/run_progress.h"
#include "window/store_retirement.h"

class Form1 final : public QWidget, private tamsel::RunHost {
    Q_OBJECT

public:
    // What "Remove Duplicates" does with the window's store and the window
    // as host: the removal run, or in tests a run that lasts as long as they
    // need.
    using Run = std::function<void(tamsel::LineStore&, tamsel::RunHost&)>;

    explicit Form1(Run run = RunRemoval, QWidget* parent = nullptr);

    // The controls. Text1[0] holds the input path and Text1[1] the output
    // path; Command1 and Command3 choose them, Command2 starts a run, c shows
    // its status and lblResult[0..2] its counts.
    const std::array<QLabel*, 2> Label1;
    const std::array<QLineEdit*, 2> Text1;
    QPushButton* const Command1;
    QPushButton* const Command3;
    QFrame* const Line1;
    QLabel* const c;
    QPushButton* const Command2;
    QGroupBox* const Frame1;
    const std::array<QLabel*, 3> lblResult;
    CommonDialog cd;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void ShowFailure(const QString& message);
    void ShowRunGoingOn();
    void ShowRunOver();

    std::string InputPath() override;
    std::string OutputPath() override;
    void Loaded(std::int64_t loaded) override;
    void Counted(const tamsel::Counts& counts) override;
    void Yield() override;
    void ShowProgress(Stage stage, std::uint64_t done, std::uint64_t total) override;
    void OutputComplete() override;
    void Waiting() override;
    bool AttendsWhileWaiting() const override { return true; }
    void AbandonIfClosed() const;
    void ShowResult(std::size_t line, const std::string& text);

    static void RunRemoval(tamsel::LineStore& store, tamsel::RunHost& host);

    const Run run_;
    // Items and RemovedCount: each run gets a fresh store, and the last
    // run's store is freed aside.
    std::unique_ptr<tamsel::LineStore> store_ = std::make_unique<tamsel::LineStore>();
    StoreRetirement retirement_;
    EventPump pump_;
    RunProgress progress_;
    LauncherEntry launcher_;
    bool running_ = false;
};
