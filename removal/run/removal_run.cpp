#include "removal/run/removal_run.h"

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "removal/concurrency/work_aside.h"
#include "removal/files/input_file.h"
#include "removal/files/output_file.h"
#include "removal/files/scratch_file.h"
#include "removal/run/writes_aside.h"
#include "removal/spill/beyond_memory.h"
#include "removal/store/offering.h"
#include "removal/system/memory_budget.h"

namespace tamsel {

namespace {

// What the store takes for each kept line, besides its text in the input: its
// entry, its place in the index and the index's spare room.
constexpr std::uint64_t kBytesPerKeptLine = 32;

// Thrown past the pieces still to offer when the store outgrows its budget.
struct OverBudget {};

// What reading gave: the text and, unless it is larger than the budget, its
// line ends.
struct InputRead {
    Text text;
    bool counted = true;
    std::int64_t lineEnds = 0;
    LineEnd lineEnd{};
};

// Reads the input and counts its line ends as the bytes arrive. An input
// larger than the budget is left to be read by the partitioning that its
// lines need, which counts them: reading it twice more would cost as much.
InputRead ReadInput(const std::string& path, RunHost& host, const RunOptions& options, const SpillPlan& plan) {
    LineEndCounter lineEnds(options.lineEnd);
    InputRead input;
    std::uint64_t done = 0;
    const auto onRead = [&](std::string_view arrived, std::uint64_t total) {
        if (total > plan.memoryBudget) {
            input.counted = false;
            return;
        }
        // For a host that attends while it waits, a step of a mapped input
        // that is still on disk is read in aside: a busy disk may take longer
        // than the host can wait. Any other host would only wait the same.
        if (host.AttendsWhileWaiting() && !InMemory(arrived)) {
            RunAside([arrived] { BringIntoMemory(arrived); }, [&host] { host.Waiting(); });
        }
        lineEnds.Add(arrived);
        done += arrived.size();
        host.ShowProgress(RunHost::Stage::Reading, done, total);
    };
    // A stream is held in memory while it is small beside the budget.
    input.text = ReadWholeFile(path, options.dash, onRead, {plan.memoryBudget / 4, plan.folder});
    input.lineEnds = lineEnds.count();
    input.lineEnd = input.counted ? lineEnds.lineEnd() : ChosenLineEnd(input.text.view(), options.lineEnd);
    return input;
}

// Offers every piece of the store's text to the store, in order, telling the
// host after each block of at most kProgressStep bytes (more only for a
// longer line). Gives up, returning false, once the input and the kept
// lines take more than `budget`, at once when the input alone does:
// looking lines up reads the earlier lines at their places in the input, so
// the whole of it must stay in memory; `reported` then tells where a spilled
// run takes over: the progress told and the kept lines yielded for.
bool OfferPieces(LineStore& store, RunHost& host, const RunOptions& options, std::uint64_t budget,
                 SpillStart& reported) {
    const std::uint64_t total = store.OwnedText().size();
    const auto overBudget = [&](std::size_t stored) { return total + stored * kBytesPerKeptLine > budget; };
    if (overBudget(store.Top())) return false;
    const auto afterBlock = [&](std::uint64_t done, std::size_t stored) {
        reported.yielded = stored;  // the block's yields are made
        if (overBudget(stored)) throw OverBudget();
        host.ShowProgress(RunHost::Stage::Removing, done, total);
        reported.progress = done;
    };
    try {
        OfferOwnText(store, options.offering.value_or(PlanFor(store, kProgressStep)), afterBlock,
                     host.AttendsWhileWaiting() ? std::function<void()>([&host] { host.Waiting(); }) : nullptr);
    } catch (const OverBudget&) {
        return false;
    }
    return true;
}

// Writes what forEachKept(write, room) hands write(bytes, endLine): kept
// lines each with its line end, or (endLine) one kept line to be ended; room()
// tells how many bytes are left before the next progress report. `keptBytes`
// in `kept` lines.
template <class ForEachKept>
void WriteKeptLines(ForEachKept&& forEachKept, std::uint64_t kept, std::uint64_t keptBytes, RunHost& host,
                    const std::string& path, DashMeans dash, std::string_view lineEnd) {
    OutputFile output(path, dash);
    const std::uint64_t total = keptBytes + kept * lineEnd.size();
    std::uint64_t done = 0;
    std::uint64_t nextReport = kProgressStep;
    {
        // Stopped, should the host abandon the run, before the output goes.
        // The kept lines lie in the store's text, or in the input a spilled
        // run holds, until the writes are done.
        WritesAside aside([&output](std::string_view bytes) { output.Write(bytes); }, host);
        const auto write = [&](std::string_view bytes, bool endLine) {
            aside.Write(bytes);
            if (endLine) aside.Write(lineEnd);
            done += bytes.size() + (endLine ? lineEnd.size() : 0);
            if (done < nextReport) return;
            host.ShowProgress(RunHost::Stage::Writing, done, total);
            nextReport = done + kProgressStep;
        };
        forEachKept(write, [&] { return nextReport - done; });
        aside.Finish();
    }
    // Syncing the new contents, and the folder once they replace the old,
    // can take a while; the host goes on meanwhile.
    RunAside([&output] { output.Complete(); }, [&host] { host.Waiting(); });
    host.OutputComplete();
    RunAside([&output] { output.Commit(); }, [&host] { host.Waiting(); });
}

}  // namespace

void RemoveDuplicates(LineStore& store, RunHost& host, const RunOptions& options) {
    store.Reset(host);

    const std::string inputPath = host.InputPath();
    if (options.createMissingInput && !IsStandardStream(inputPath, options.dash)) CreateIfMissing(inputPath);
    const SpillPlan plan{options.memoryBudget != 0 ? options.memoryBudget : DefaultMemoryBudget(),
                         ScratchFolder(options.temporaryFolder)};
    InputRead read = ReadInput(inputPath, host, options, plan);
    const LineEnd lineEnd = read.lineEnd;
    Counts counts;
    // Past the budget the kept lines are found with temporary files, from
    // `input`.
    Text input;
    std::optional<KeptPieces> spilled;
    try {
        if (!read.counted) {
            input = std::move(read.text);
            spilled.emplace(
                FindKeptPieces(input.view(), lineEnd, host, plan, {RunHost::Stage::Reading}, [&](std::uint64_t pieces) {
                    counts.loaded = static_cast<std::int64_t>(pieces) - 1;
                    host.Loaded(counts.loaded);
                }));
        } else {
            counts.loaded = read.text.size() == 0 ? -1 : read.lineEnds;
            store.AdoptText(std::move(read.text), lineEnd);
            host.Loaded(counts.loaded);
            SpillStart reported{RunHost::Stage::Removing};
            if (!OfferPieces(store, host, options, plan.memoryBudget, reported)) {
                // The store lets go of the input and its lines.
                input = store.ReleaseText();
                store.Reset(host);
                spilled.emplace(FindKeptPieces(input.view(), lineEnd, host, plan, reported, {}));
            }
        }
    } catch (const std::bad_alloc&) {
        FailForMemory("keep the lines of", Subject("input", inputPath, options.dash));
    }
    counts.remaining = static_cast<std::int64_t>(spilled ? spilled->count : store.Top());
    counts.removed = spilled ? static_cast<std::int64_t>(spilled->pieces - spilled->count) : store.RemovedCount();
    host.Counted(counts);

    const std::string outputPath = host.OutputPath();
    const std::string_view lineEndText = LineEndText(lineEnd);
    try {
        if (spilled) {
            const auto eachKept = [&](auto&& write, auto&&) {
                ForEachKeptPiece(input.view(), lineEnd, *spilled, [&](std::string_view line) { write(line, true); });
            };
            WriteKeptLines(eachKept, spilled->count, spilled->bytes, host, outputPath, options.dash, lineEndText);
        } else {
            // Kept lines that follow one another in the input go out as they lie.
            const auto eachKept = [&](auto&& write, auto&& room) {
                for (std::size_t slot = 1; slot <= store.Top();) {
                    const LineStore::Stretch stretch = store.KeptStretch(slot, room());
                    write(stretch.bytes, stretch.lineEndMissing);
                    slot = stretch.next;
                }
            };
            WriteKeptLines(eachKept, store.Top(), store.StoredBytes(), host, outputPath, options.dash, lineEndText);
        }
    } catch (const std::bad_alloc&) {
        FailForMemory("write", Subject("output", outputPath, options.dash));
    }
}

}  // namespace tamsel
