// The removal run: reads the input file, passes every line through the line
// store, reports the counts and writes the kept lines to the output file.
#pragma once

#include "removal/base/counts.h"
#include "removal/base/removal_error.h"
#include "removal/base/run_host.h"
#include "removal/run/run_options.h"
#include "removal/store/line_store.h"

namespace tamsel {

// Runs to the end or throws RemovalError at the failing step; what the
// earlier steps did stays done, and an existing output file is only ever
// replaced whole.
void RemoveDuplicates(LineStore& store, RunHost& host, const RunOptions& options = {});

}  // namespace tamsel
