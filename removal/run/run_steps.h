// The steps both ways of a run share: reading the input, and putting new
// outputs in place. Part of the run; nothing outside run/ uses it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "removal/base/file_name.h"
#include "removal/base/line_ends.h"
#include "removal/base/run_host.h"
#include "removal/base/text.h"
#include "removal/files/input_watch.h"
#include "removal/files/output_file.h"
#include "removal/spill/spilled_run.h"

namespace tamsel {

// What the run's thread tells the host while it waits for work done aside.
inline auto WaitingOf(RunHost& host) {
    return [&host] { host.Waiting(); };
}

// What reading gave: the text and, unless it is larger than the budget, its
// line ends.
struct InputRead {
    Text text;
    bool counted = true;
    std::int64_t lineEnds = 0;
    LineEnd lineEnd{};
    InputWatch watch;  // the input, should it change while the run goes on
};

// Reads the input and counts its line ends, split as `choice` says, as the
// bytes arrive. An input larger than the budget is left to be read by the
// partitioning that its lines need, which counts them: reading it twice more
// would cost as much.
InputRead ReadInput(const FileName& input, RunHost& host, LineEndChoice choice, const SpillPlan& plan);

// Makes the new contents of `outputs` whole, then puts them in place, in
// order, unless the input they came from changed while it was read (`watch`).
// Syncing them, and their folders once they replace the old, can take a
// while; the host goes on meanwhile. OutputComplete() comes in between: the
// host's last chance to abandon the run with every old output as it was.
void ReplaceOutputs(std::initializer_list<OutputFile*> outputs, RunHost& host,
                    const InputWatch& watch = InputWatch());

}  // namespace tamsel
