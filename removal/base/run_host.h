// What a run needs from its front end: the host a front end implements.
#pragma once

#include <cstdint>
#include <string>

#include "removal/base/counts.h"

namespace tamsel {

// Whatever the store hands control to after each newly stored line, so that a
// window can repaint and take input during a long run.
class Yielder {
public:
    virtual void Yield() = 0;

protected:
    ~Yielder() = default;
};

// What a run needs from its front end, called on the run's thread in this
// order: InputPath, Loaded, Yield after each newly stored line, Counted,
// OutputPath, OutputComplete. The output path is asked for only when writing begins, after
// the counts are reported, so an edit made during the run decides where it
// goes.
//
// Yield and ShowProgress may throw to abandon the run, for instance when a
// window is closed: the exception leaves the run as it is, removing any
// temporary copy of the output, and the output itself stays untouched.
class RunHost : public Yielder {
public:
    virtual std::string InputPath() = 0;
    virtual std::string OutputPath() = 0;
    // The input is read and split; `loaded` is Counts::loaded.
    virtual void Loaded(std::int64_t loaded) = 0;
    // Every line has been offered to the store; the output is still to come.
    virtual void Counted(const Counts& counts) = 0;
    // The new output is complete and about to replace the old one: the last
    // moment a host may abandon the run (by throwing) and leave the old output
    // as it was. Nothing after it calls the host but Waiting(), where a throw
    // ends the run only once the old output is replaced.
    virtual void OutputComplete() {}
    // Called every few milliseconds while the run waits for the system (the
    // new output being synced to disk), so that a window stays responsive. A
    // host that throws here abandons the run once the wait is over.
    virtual void Waiting() {}
    // Whether Waiting() attends to something, as a window handles its events
    // there. The run then reads the input's pages still on disk aside, and
    // its lookups run on another thread ahead of the yields, so that the
    // host is called every few milliseconds while they last too; the host's
    // yields then may come a few blocks behind the lines stored.
    virtual bool AttendsWhileWaiting() const { return false; }

    enum class Stage { Reading, Removing, Writing };
    // Through every stage, after each step of at most kProgressStep bytes
    // (more only for a longer line): `done` of `total` input bytes read or
    // offered, or output bytes written; `total` is 0 while a stream of
    // unknown length is read. Steps are short enough for a window to handle
    // its events here and stay responsive; a host that shows no progress
    // leaves it alone.
    virtual void ShowProgress(Stage, std::uint64_t /*done*/, std::uint64_t /*total*/) {}

protected:
    ~RunHost() = default;
};

inline constexpr std::uint64_t kProgressStep = 1 << 20;

}  // namespace tamsel
