// How far a run has come, as the window shows it in its title and on its
// task bar entry: one percentage for the whole run, in which reading,
// removing and writing each take a third. Within a stage it is the
// percentage tamsel-cli shows, done * 100 / total (0, the stage's start,
// while the total is unknown).
//
// Short runs end before anything is shown: the percentage appears once a run
// has lasted kFirstShown and changes at most every kInterval, only ever
// rising. It is judged at the steps the run reports, every MiB or so, and the
// clock is read only when the percentage would rise.
#pragma once

#include <chrono>
#include <cstdint>

#include <QString>

#include "removal/base/run_host.h"

class RunProgress {
public:
    using Clock = std::chrono::steady_clock;
    using ReadClock = Clock::time_point (*)();
    static constexpr Clock::duration kFirstShown = std::chrono::milliseconds(500);
    static constexpr Clock::duration kInterval = std::chrono::milliseconds(250);

    // Reads the steady clock by default; tests give their own.
    explicit RunProgress(ReadClock now = Clock::now);

    // A run begins: nothing is shown until it has lasted kFirstShown.
    void Start();
    // A step the run reports; true when the percentage shown is to change.
    bool Step(tamsel::RunHost::Stage stage, std::uint64_t done, std::uint64_t total);
    // The run is over: nothing is shown.
    void End();

    bool IsShown() const { return percent_ >= 0; }
    // The percentage shown, from 0 to 1, while one is.
    double Fraction() const { return percent_ / 100.0; }
    // `title` alone, or after the percentage while one is shown: "37% – Tamsel".
    QString Title(const QString& title) const;

private:
    ReadClock now_;
    Clock::time_point start_;
    Clock::time_point lastShown_;
    int percent_ = -1;  // -1 while none is shown
};
