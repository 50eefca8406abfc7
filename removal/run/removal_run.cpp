#include "removal/run/removal_run.h"

#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "removal/base/stage_progress.h"
#include "removal/concurrency/worker_group.h"
#include "removal/files/input_file.h"
#include "removal/files/output_file.h"
#include "removal/files/temporary_folder.h"
#include "removal/run/run_steps.h"
#include "removal/run/streamed_run.h"
#include "removal/run/tallied_run.h"
#include "removal/run/writes_aside.h"
#include "removal/spill/spilled_run.h"
#include "removal/system/cores.h"
#include "removal/system/memory_budget.h"

namespace tamsel {

namespace {

// Thrown past the lines still to offer when the store outgrows its budget.
struct OverBudget {};

// Offers every line of the store's text to the store, in order, telling the
// host after each block. Gives up, returning false, once the input and the
// kept lines take more than `budget`, at once when the input alone does:
// looking lines up reads the earlier lines at their places in the input, so
// the whole of it must stay in memory; `reached` then tells where a spilled
// run takes over: the progress told and the kept lines yielded for.
bool OfferLines(LineStore& store, RunHost& host, const RunOptions& options, std::uint64_t budget, SpillStart& reached) {
    const std::uint64_t total = store.OwnedText().size();
    const auto overBudget = [&](std::size_t stored) { return total + stored * kBytesPerKeptLine > budget; };
    // A text too large for its lines to be kept by their places is no more
    // in memory than one past the budget.
    if (!store.LinesFit() || overBudget(store.Top())) return false;
    StageProgress progress(host, RunHost::Stage::Removing, total);
    const auto afterBlock = [&](std::uint64_t done, std::size_t stored) {
        reached.yielded = stored;  // the block's yields are made
        if (overBudget(stored)) throw OverBudget();
        progress.Step(done);
        reached.progress = done;
    };
    try {
        OfferOwnText(store, options.offering.value_or(PlanFor(store, kProgressStep)), afterBlock,
                     host.AttendsWhileWaiting() ? std::function<void()>(WaitingOf(host)) : nullptr);
    } catch (const OverBudget&) {
        return false;
    }
    return true;
}

// What the output is to hold: `lines` kept lines of `bytes` bytes, each to
// be written with `lineEnd`.
struct KeptOutput {
    std::uint64_t lines;
    std::uint64_t bytes;
    std::string_view lineEnd;
};

// Writes what forEachKept(write, room) hands write(bytes, endLine): kept
// lines each with its line end, or (endLine) one kept line to be ended; room()
// tells how many bytes are left before the next progress report.
template <class ForEachKept>
void WriteKeptLines(ForEachKept&& forEachKept, const KeptOutput& kept, RunHost& host, const FileName& file,
                    const InputWatch& watch, const std::string& temporaryFolder) {
    OutputFile output(file, temporaryFolder);
    const std::string_view lineEnd = kept.lineEnd;
    StageProgress progress(host, RunHost::Stage::Writing, kept.bytes + kept.lines * lineEnd.size());
    std::uint64_t done = 0;
    {
        // Stopped, should the host abandon the run, before the output goes.
        // The kept lines lie in the store's text, or in the input a spilled
        // run holds, until the writes are done.
        WritesAside aside([&output](std::string_view bytes) { output.Write(bytes); }, host);
        const auto write = [&](std::string_view bytes, bool endLine) {
            aside.Write(bytes);
            if (endLine) aside.Write(lineEnd);
            done += bytes.size() + (endLine ? lineEnd.size() : 0);
            if (done >= progress.NextStepAt()) progress.Step(done);
        };
        forEachKept(write, [&] { return progress.NextStepAt() - done; });
        aside.Finish();
    }
    ReplaceOutputs({&output}, host, watch);
}

// Where a run found its kept lines: in the store, or past the budget with
// temporary files, in `input`.
struct Found {
    Text input;
    std::optional<LineMarks> spilled;
    std::uint64_t lines = 0;
};

// Finds the kept lines, in memory while the input and they fit the budget,
// and reports the lines loaded.
Found FindKept(LineStore& store, RunHost& host, const RunOptions& options, const SpillPlan& plan, InputRead read) {
    Found found;
    if (!read.counted) {
        found.input = std::move(read.text);
        found.spilled.emplace(FindKeptLines({found.input.view(), read.lineEnd}, host, plan, {RunHost::Stage::Reading},
                                            [&](std::uint64_t lines) {
                                                found.lines = lines;
                                                host.Loaded(Counts::Of(lines, 0).loaded);
                                            }));
        return found;
    }
    found.lines = read.text.size() == 0 ? 0 : read.lineEnds + 1;
    store.AdoptText(std::move(read.text), read.lineEnd);
    host.Loaded(Counts::Of(found.lines, 0).loaded);
    SpillStart reached{RunHost::Stage::Removing};
    if (!OfferLines(store, host, options, plan.memoryBudget, reached)) {
        // The store lets go of the input and its lines.
        found.input = store.ReleaseText();
        store.Reset(host);
        found.spilled.emplace(FindKeptLines({found.input.view(), read.lineEnd}, host, plan, reached, {}));
    }
    return found;
}

// Finds the kept lines of what was read from `input` and writes them to the
// output, unless the input changed meanwhile.
void FindAndWrite(LineStore& store, RunHost& host, const RunOptions& options, const SpillPlan& plan,
                  const FileName& input, InputRead read, const InputWatch& watch) {
    const LineEnd lineEnd = read.lineEnd;
    Found found;
    try {
        found = FindKept(store, host, options, plan, std::move(read));
    } catch (const std::bad_alloc&) {
        FailForMemory("keep the lines of", Subject("input", input));
    }
    watch.Check();
    const std::uint64_t kept = found.spilled ? found.spilled->count : store.Top();
    host.Counted(Counts::Of(found.lines, kept));
    if (options.dryRun) return;

    const FileName output{host.OutputPath(), options.dash};
    const std::string_view lineEndText = LineEndText(lineEnd);
    try {
        if (found.spilled) {
            const auto eachKept = [&](auto&& write, auto&&) {
                ForEachMarkedLine({found.input.view(), lineEnd}, *found.spilled,
                                  [&](std::string_view line) { write(line, true); });
            };
            WriteKeptLines(eachKept, {kept, found.spilled->bytes, lineEndText}, host, output, watch, plan.folder);
        } else {
            // Kept lines that follow one another in the input go out as they lie.
            const auto eachKept = [&](auto&& write, auto&& room) {
                for (std::size_t slot = 1; slot <= store.Top();) {
                    const LineStore::Stretch stretch = store.KeptStretch(slot, room());
                    write(stretch.bytes, stretch.lineEndMissing);
                    slot = stretch.next;
                }
            };
            WriteKeptLines(eachKept, {kept, store.StoredBytes(), lineEndText}, host, output, watch, plan.folder);
        }
    } catch (const std::bad_alloc&) {
        FailForMemory("write", Subject("output", output));
    }
}

}  // namespace

void RemoveDuplicates(LineStore& store, RunHost& host, const RunOptions& options) {
    store.Reset(host);

    const FileName input{host.InputPath(), options.dash};
    if (options.createMissingInput && !input.IsStandardStream()) CreateIfMissing(input.path);
    const SpillPlan plan{options.memoryBudget != 0 ? options.memoryBudget : DefaultMemoryBudget(),
                         TemporaryFolder(options.temporaryFolder), ThreadsToUse()};
    if (WritesAsLinesCome(options, input)) {
        InputStream stream(input);
        return RemoveAsTheyCome(host, options, stream, plan);
    }
    if (!options.KeepsFirstLinesOnly()) return RemoveByTally(host, options, input, plan);
    InputRead read = ReadInput(input, host, options.lineEnd, plan);
    const InputWatch watch = std::move(read.watch);
    Watching(watch, [&] { FindAndWrite(store, host, options, plan, input, std::move(read), watch); });
}

}  // namespace tamsel