#include "removal/removal_run.h"

#include <algorithm>
#include <new>
#include <utility>

#include "removal/input_file.h"
#include "removal/offering.h"
#include "removal/output_file.h"
#include "removal/while_host_waits.h"

namespace tamsel {

namespace {

// Reads the input and counts its line ends as the bytes arrive; tells which
// line end was counted.
Text ReadInput(const std::string& path, RunHost& host, const RunOptions& options, Counts& counts, LineEnd& lineEnd) {
    LineEndCounter lineEnds(options.lineEnd);
    std::uint64_t done = 0;
    Text text = ReadWholeFile(path, options.dash, [&](std::string_view arrived, std::uint64_t total) {
        lineEnds.Add(arrived);
        done += arrived.size();
        host.ShowProgress(RunHost::Stage::Reading, done, total);
    });
    counts.loaded = text.size() == 0 ? -1 : lineEnds.count();
    lineEnd = lineEnds.lineEnd();
    return text;
}

// Offers every piece of the store's text to the store, in order, telling the
// host after each block of at most kProgressStep bytes (more only for a
// longer line).
void OfferPieces(LineStore& store, RunHost& host, const RunOptions& options) {
    const std::uint64_t total = store.OwnedText().size();
    OfferOwnText(store, options.offering.value_or(PlanFor(store, kProgressStep)),
                 [&](std::uint64_t done) { host.ShowProgress(RunHost::Stage::Removing, done, total); });
}

void WriteKeptLines(const LineStore& store, RunHost& host, const std::string& path, DashMeans dash,
                    std::string_view lineEnd) {
    OutputFile output(path, dash);
    const std::uint64_t total = store.StoredBytes() + store.Top() * lineEnd.size();
    std::uint64_t done = 0;
    std::uint64_t nextReport = kProgressStep;
    for (std::size_t slot = 1; slot <= store.Top(); ++slot) {
        const std::string_view line = store.Items(slot);
        output.Write(line);
        output.Write(lineEnd);
        done += line.size() + lineEnd.size();
        if (done < nextReport) continue;
        host.ShowProgress(RunHost::Stage::Writing, done, total);
        nextReport = done + kProgressStep;
    }
    // Syncing the new contents can take a while; the host goes on meanwhile.
    WhileHostWaits(host, [&output] { output.Complete(); });
    host.OutputComplete();
    output.Commit();
}

}  // namespace

void RemoveDuplicates(LineStore& store, RunHost& host, const RunOptions& options) {
    store.Reset(host);

    const std::string inputPath = host.InputPath();
    if (options.createMissingInput && !IsStandardStream(inputPath, options.dash)) CreateIfMissing(inputPath);
    Counts counts;
    LineEnd lineEnd{};
    Text text = ReadInput(inputPath, host, options, counts, lineEnd);
    store.AdoptText(std::move(text), lineEnd);

    host.Loaded(counts.loaded);
    try {
        OfferPieces(store, host, options);
    } catch (const std::bad_alloc&) {
        FailForMemory("keep the lines of", Subject("input", inputPath, options.dash));
    }
    counts.remaining = static_cast<std::int64_t>(store.Top());
    counts.removed = store.RemovedCount();
    host.Counted(counts);

    const std::string outputPath = host.OutputPath();
    try {
        WriteKeptLines(store, host, outputPath, options.dash, LineEndText(lineEnd));
    } catch (const std::bad_alloc&) {
        FailForMemory("write", Subject("output", outputPath, options.dash));
    }
}

}  // namespace tamsel
