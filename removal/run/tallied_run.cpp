#include "removal/run/tallied_run.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "removal/base/line_hash.h"
#include "removal/base/removal_error.h"
#include "removal/base/stage_progress.h"
#include "removal/keys/line_rule.h"
#include "removal/run/run_steps.h"
#include "removal/run/writes_aside.h"
#include "removal/tally/line_marks.h"
#include "removal/tally/tally.h"

namespace tamsel {

namespace {

// Thrown past the lines still to tally when they outgrow the budget.
struct OverBudget {
    std::uint64_t progress;  // told so far
};

// The lines a mode writes, found in memory or past it, and each one's count.
class Chosen {
public:
    // In memory: the marks, and the counts of the written lines in their
    // order.
    Chosen(LineMarks marks, std::vector<std::uint64_t> counts, std::uint64_t emptyLines)
        : inMemory_(std::move(marks)), counts_(std::move(counts)), emptyLines_(emptyLines) {}
    Chosen(SpilledChoice spilled, const LineRule& rule) : spilled_(std::move(spilled)), rule_(&rule) {}

    const LineMarks& marks() const { return spilled_ ? spilled_->marks : *inMemory_; }
    std::uint64_t emptyLines() const { return spilled_ ? spilled_->emptyLines : emptyLines_; }
    // The count of the next written line, `line`.
    std::uint64_t NextCount(std::string_view line) {
        if (!spilled_) return counts_[read_++];
        const std::string_view key = KeyOf(*rule_, line, folded_);
        return spilled_->NextCount(LineHash(key));
    }

private:
    std::optional<LineMarks> inMemory_;
    std::vector<std::uint64_t> counts_;
    std::uint64_t emptyLines_ = 0;
    std::size_t read_ = 0;
    std::optional<SpilledChoice> spilled_;
    const LineRule* rule_ = nullptr;
    std::string folded_;
};

// Groups the lines of `text` by key, numbering them from 0, and marks those
// the mode writes, yielding once for each. Throws OverBudget once `budget`
// no longer holds the input and its groups.
Chosen TallyLines(const SplitText& text, RunHost& host, const RunOptions& options, std::uint64_t budget) {
    Tally tally(/*keysLast=*/!options.rule.ignoreCase);
    StageProgress progress(host, RunHost::Stage::Removing, text.text.size());
    std::uint64_t lines = 0, emptyLines = 0;
    std::string folded;
    text.ForEachLineAndEndIn(0, text.text.size(), [&](std::size_t offset, std::size_t size, std::size_t endSize) {
        const std::uint64_t line = lines++;
        if (size == 0) {
            emptyLines += endSize > 0 ? 1 : 0;
        } else {
            const std::string_view key = KeyOf(options.rule, text.text.substr(offset, size), folded);
            if (tally.Add(line, key, LineHash(key))) {
                if (text.text.size() + tally.MemoryTaken() > budget) {
                    throw OverBudget{progress.reported()};
                }
            }
        }
        const std::uint64_t done = offset + size + endSize;
        if (done >= progress.NextStepAt()) progress.Step(done);
    });
    LineMarks marks(lines);
    const Selection& selection = options.selection;
    MarkChosen(tally, selection, marks, [&](std::uint64_t, const Tally::Group&) { host.Yield(); });
    std::vector<std::uint64_t> counts;
    if (selection.counts) {
        marks.BuildRanks();
        counts.resize(marks.count);
        for (const Tally::Group& group : tally.groups()) {
            if (selection.Writes(group.count)) counts[marks.RankOf(selection.Chosen(group))] = group.count;
        }
    }
    return Chosen(std::move(marks), std::move(counts), emptyLines);
}

// The lines the mode writes, found in memory while the input and their
// groups fit the budget, else with temporary files; reports the lines
// loaded.
Chosen FindChosen(const SplitText& text, const InputRead& read, RunHost& host, const RunOptions& options,
                  const SpillPlan& plan) {
    const SpilledMode mode{options.rule, options.selection};
    if (!read.counted) {
        return Chosen(FindChosenLines(text, mode, host, plan, {RunHost::Stage::Reading},
                                      [&](std::uint64_t lines) { host.Loaded(Counts::Of(lines, 0).loaded); }),
                      options.rule);
    }
    const std::uint64_t lines = text.text.empty() ? 0 : static_cast<std::uint64_t>(read.lineEnds) + 1;
    host.Loaded(Counts::Of(lines, 0).loaded);
    try {
        return TallyLines(text, host, options, plan.memoryBudget);
    } catch (const OverBudget& reached) {
        return Chosen(FindChosenLines(text, mode, host, plan, {RunHost::Stage::Removing, reached.progress, 0}, {}),
                      options.rule);
    }
}

// Writes the pieces of one output that lie one after another in the input
// as one, so that a run of written lines costs one write.
class Gathered {
public:
    Gathered(OutputFile& output, RunHost& host)
        : aside_([&output](std::string_view bytes) { output.Write(bytes); }, host) {}

    void Piece(std::string_view bytes) {
        if (!run_.empty() && run_.data() + run_.size() == bytes.data()) {
            run_ = {run_.data(), run_.size() + bytes.size()};
            return;
        }
        Flush();
        run_ = bytes;
    }
    void Copy(std::string_view bytes) {
        Flush();
        aside_.WriteCopy(bytes);
    }
    void Finish() {
        Flush();
        aside_.Finish();
    }

private:
    void Flush() {
        if (!run_.empty()) aside_.Write(run_);
        run_ = {};
    }

    WritesAside aside_;
    std::string_view run_;
};

// "      3 ", as a count is written before its line: right-aligned in seven
// columns, then a space.
std::string_view CountPrefix(std::uint64_t count, char (&room)[32]) {
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    const std::size_t pad = length < 7 ? 7 - length : 0;
    std::fill(room, room + pad, ' ');
    std::copy(static_cast<const char*>(digits), end, room + pad);
    room[pad + length] = ' ';
    return {room, pad + length + 1};
}

// Walks the input once more: the chosen lines, and empty ones when kept, to
// `output`; the other non-empty lines to `removed`. A last line without a
// line end is written with the input's first one.
void WriteLines(const SplitText& text, Chosen& chosen, const RunOptions& options, Gathered& output, Gathered* removed,
                RunHost& host) {
    const std::string_view firstEnd = text.FirstLineEnd();
    StageProgress progress(host, RunHost::Stage::Writing, text.text.size());
    std::uint64_t line = 0;
    char room[32];
    text.ForEachLineAndEndIn(0, text.text.size(), [&](std::size_t offset, std::size_t size, std::size_t endSize) {
        const std::uint64_t number = line++;
        const std::string_view piece = text.text.substr(offset, size + endSize);
        const auto write = [&](Gathered& to) {
            to.Piece(piece);
            if (endSize == 0) to.Piece(firstEnd);
        };
        if (size == 0) {
            if (options.keepEmpty && endSize > 0) output.Piece(piece);
        } else if (chosen.marks().IsMarked(number)) {
            if (options.selection.counts) output.Copy(CountPrefix(chosen.NextCount(piece.substr(0, size)), room));
            write(output);
        } else if (removed != nullptr) {
            write(*removed);
        }
        const std::uint64_t done = offset + size + endSize;
        if (done >= progress.NextStepAt()) progress.Step(done);
    });
}

// Writes the lines chosen to a new output, and the others to a new file of
// removed lines when one is asked for, and puts them in place.
void WriteOutputs(const SplitText& text, Chosen& chosen, const RunOptions& options, const FileName& output,
                  RunHost& host, const InputWatch& watch) {
    OutputFile outputFile(output, options.temporaryFolder);
    std::optional<OutputFile> removedFile;
    if (!options.removed.empty()) {
        removedFile.emplace(FileName{std::string(options.removed), options.dash}, options.temporaryFolder);
    }
    {
        Gathered toOutput(outputFile, host);
        std::optional<Gathered> toRemoved;
        if (removedFile) toRemoved.emplace(*removedFile, host);
        WriteLines(text, chosen, options, toOutput, toRemoved ? &*toRemoved : nullptr, host);
        toOutput.Finish();
        if (toRemoved) toRemoved->Finish();
    }
    if (removedFile) return ReplaceOutputs({&outputFile, &*removedFile}, host, watch);
    ReplaceOutputs({&outputFile}, host, watch);
}

}  // namespace

void RemoveByTally(RunHost& host, const RunOptions& options, const FileName& input, const SpillPlan& plan) {
    const InputRead read = ReadInput(input, host, options.lineEnd, plan);
    Watching(read.watch, [&] {
        const SplitText text{read.text.view(), read.lineEnd};
        std::optional<Chosen> chosen;
        try {
            chosen.emplace(FindChosen(text, read, host, options, plan));
        } catch (const std::bad_alloc&) {
            FailForMemory("keep the lines of", Subject("input", input));
        }
        read.watch.Check();
        const LineMarks& marks = chosen->marks();
        host.Counted(Counts::Of(marks.lines, marks.count + (options.keepEmpty ? chosen->emptyLines() : 0)));
        if (options.dryRun) return;

        const FileName output{host.OutputPath(), options.dash};
        try {
            WriteOutputs(text, *chosen, options, output, host, read.watch);
        } catch (const std::bad_alloc&) {
            FailForMemory("write", Subject("output", output));
        }
    });
}

}  // namespace tamsel
