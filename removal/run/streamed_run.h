// A run over a stream that writes each line it keeps as soon as it is read:
// for a mode that knows a line is kept when it first meets it, writing to
// standard output. What is written goes out whenever the input has nothing
// more to give for the moment, so that the lines of a stream that never ends
// (a log followed as it grows) come out as they arrive. Part of the run;
// nothing outside run/ uses it.
#pragma once

#include "removal/base/file_name.h"
#include "removal/base/run_host.h"
#include "removal/files/input_stream.h"
#include "removal/run/run_options.h"
#include "removal/spill/spilled_run.h"

namespace tamsel {

// Whether a run of `options` on `input` writes its lines as they come: for a
// mode that knows a line is kept at first sight, on an input that is not a
// regular file (which has all its lines from the start).
bool WritesAsLinesCome(const RunOptions& options, const FileName& input);

// Takes the lines of `input` as they come and writes the first of each key
// at once. Should the keys met outgrow the budget, the rest of the stream
// is spooled to a temporary file and its lines found past memory, with the
// keys met before it as their seed: the output is the same, only no longer
// written as the lines come.
void RemoveAsTheyCome(RunHost& host, const RunOptions& options, InputStream& input, const SpillPlan& plan);

}  // namespace tamsel
