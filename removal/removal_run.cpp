#include "removal/removal_run.h"

#include <new>
#include <utility>

#include "removal/removal_error.h"
#include "removal/input_file.h"
#include "removal/output_file.h"

namespace tamsel {

namespace {

// Lines handed to the store at a time: enough for its lookups to overlap.
constexpr std::size_t kBatch = 1024;
// Input bytes between two progress reports while lines are offered.
constexpr std::size_t kProgressStep = 4 << 20;

// Offers every piece of the store's text to the store, in order, telling the
// host now and then how far it has got.
void OfferPieces(LineStore& store, RunHost& host, LineEnd lineEnd) {
    const std::string_view text = store.OwnedText();
    std::string_view batch[kBatch];
    std::size_t count = 0;
    std::size_t nextReport = kProgressStep;
    const auto offerBatch = [&] {
        if (count == 0) return;
        store.AddItems({batch, count});
        const std::string_view last = batch[count - 1];
        const auto done = static_cast<std::size_t>(last.data() - text.data()) + last.size();
        count = 0;
        if (done < nextReport) return;
        host.ShowProgress(RunHost::Stage::Removing, done, text.size());
        nextReport = done + kProgressStep;
    };
    ForEachPiece(text, lineEnd, [&](std::string_view piece) {
        batch[count++] = piece;
        if (count == kBatch) offerBatch();
    });
    offerBatch();
}

void WriteKeptLines(const LineStore& store, const std::string& path, const RunOptions& options) {
    OutputFile output(path, options.dash);
    const std::string_view lineEnd = LineEndText(options.lineEnd);
    for (std::size_t slot = 1; slot <= store.Top(); ++slot) {
        output.Write(store.Items(slot));
        output.Write(lineEnd);
    }
    output.Commit();
}

}  // namespace

void RemoveDuplicates(LineStore& store, RunHost& host, const RunOptions& options) {
    store.Reset(host);

    const std::string inputPath = host.InputPath();
    if (options.createMissingInput && !IsStandardStream(inputPath, options.dash)) CreateIfMissing(inputPath);
    store.AdoptText(ReadWholeFile(inputPath, options.dash, [&host](std::uint64_t done, std::uint64_t total) {
        host.ShowProgress(RunHost::Stage::Reading, done, total);
    }));
    const std::string_view text = store.OwnedText();
    Counts counts;
    counts.loaded = text.empty() ? -1 : CountLineEnds(text, options.lineEnd);

    host.Loaded(counts.loaded);
    try {
        OfferPieces(store, host, options.lineEnd);
    } catch (const std::bad_alloc&) {
        FailForMemory("keep the lines of", Subject("input", inputPath, options.dash));
    }
    counts.remaining = static_cast<std::int64_t>(store.Top());
    counts.removed = store.RemovedCount();
    host.Counted(counts);

    const std::string outputPath = host.OutputPath();
    try {
        WriteKeptLines(store, outputPath, options);
    } catch (const std::bad_alloc&) {
        FailForMemory("write", Subject("output", outputPath, options.dash));
    }
}

}  // namespace tamsel
