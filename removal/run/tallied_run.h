// The run for every mode but keeping the first of each distinct line byte
// for byte: the lines are grouped by key in a tally, the lines the mode
// writes are marked by line number, and the input is walked once more to
// write them, and the others to the file of removed lines. Part of the run;
// nothing outside run/ uses it.
#pragma once

#include "removal/base/file_name.h"
#include "removal/base/run_host.h"
#include "removal/run/run_options.h"
#include "removal/spill/spilled_run.h"

namespace tamsel {

void RemoveByTally(RunHost& host, const RunOptions& options, const FileName& input, const SpillPlan& plan);

}  // namespace tamsel
