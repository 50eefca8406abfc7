// The removal run: reads the input file, passes every line through the line
// store, reports the counts and writes the kept lines to the output file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "removal/line_ends.h"
#include "removal/line_store.h"

namespace tamsel {

// What a run needs from its front end. The input path is asked for once at
// the start; the output path only when writing begins, after the counts and
// "Ready!" are shown, so an edit made during the run decides where it goes.
class RunHost : public Yielder {
public:
    enum class Result { Loaded = 0, Remaining = 1, Removed = 2 };

    virtual std::string InputPath() = 0;
    virtual std::string OutputPath() = 0;
    virtual void SetStatus(std::string_view text) = 0;
    virtual void SetResult(Result line, std::string_view text) = 0;

    enum class Stage { Reading, Removing };
    // Now and then while the input is read and while its lines are offered:
    // `done` of `total` input bytes (`total` is 0 while a stream of unknown
    // length is read). Called on the run's thread; a host that shows no
    // progress leaves it alone.
    virtual void ShowProgress(Stage, std::uint64_t /*done*/, std::uint64_t /*total*/) {}

protected:
    ~RunHost() = default;
};

struct RunOptions {
    LineEnd lineEnd = LineEnd::CrLf;
    // A missing input file is created empty (the window's way) rather than
    // reported as an error.
    bool createMissingInput = true;
    // "-" stands for standard input or standard output.
    bool dashIsStandardStream = false;
};

inline constexpr std::string_view kBusy = "Busy...";
inline constexpr std::string_view kReady = "Ready!";

// Runs to the end or throws RemovalError at the failing step; what the
// earlier steps did stays done, and an existing output file is only ever
// replaced whole.
void RemoveDuplicates(LineStore& store, RunHost& host, const RunOptions& options = {});

}  // namespace tamsel
