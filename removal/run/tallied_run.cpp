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
#include "removal/files/input_file.h"
#include "removal/files/input_stream.h"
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

// The lines an output holds already, appended to: met before the input's,
// numbered from 0 by their keys, and never written again.
class OutputLines {
public:
    OutputLines(std::string_view text, LineEnd lineEnd, const LineRule& rule) : text_{text, lineEnd}, rule_(rule) {
        text_.ForEachLineAndEnd([&](std::string_view line, std::string_view end) {
            if (!line.empty()) ++keys_;
            endMissing_ = !line.empty() && end.empty();
        });
    }

    std::uint64_t keys() const { return keys_; }
    std::uint64_t bytes() const { return text_.text.size(); }
    // Calls onKey(key) for every non-empty line.
    template <class OnKey>
    void ForEachKey(OnKey&& onKey) const {
        std::string folded;
        text_.ForEachLineAndEnd([&](std::string_view line, std::string_view) {
            if (!line.empty()) onKey(KeyOf(rule_, line, folded));
        });
    }
    Seed AsSeed() const {
        return {keys_, [this](const std::function<void(std::string_view)>& onKey) { ForEachKey(onKey); }};
    }
    // What goes before the first line added: a line end for a last line
    // that has none.
    std::string_view Ending() const { return endMissing_ ? text_.FirstLineEnd() : std::string_view(); }

private:
    SplitText text_;
    const LineRule& rule_;
    std::uint64_t keys_ = 0;
    bool endMissing_ = false;
};

// The lines a mode writes, found in memory or past it, and each one's count.
class Chosen {
public:
    // In memory: the marks, and the counts of the written lines in their
    // order.
    Chosen(LineMarks marks, std::vector<std::uint64_t> counts, std::uint64_t emptyLines, std::uint64_t seedKeys)
        : inMemory_(std::move(marks)), counts_(std::move(counts)), emptyLines_(emptyLines), seedKeys_(seedKeys) {}
    Chosen(SpilledChoice spilled, const LineRule& rule, std::uint64_t seedKeys)
        : seedKeys_(seedKeys), spilled_(std::move(spilled)), rule_(&rule) {}

    // Whether the input's line `line` is written.
    bool IsChosen(std::uint64_t line) const { return marks().IsMarked(seedKeys_ + line); }
    // The input's lines, and how many of them are written.
    Counts CountsOf(bool keepEmpty) const {
        return Counts::Of(marks().lines - seedKeys_, marks().count + (keepEmpty ? emptyLines() : 0));
    }
    // The count of the next written line, `line`.
    std::uint64_t NextCount(std::string_view line) {
        if (!spilled_) return counts_[read_++];
        const std::string_view key = KeyOf(*rule_, line, folded_);
        return spilled_->NextCount(LineHash(key));
    }

private:
    const LineMarks& marks() const { return spilled_ ? spilled_->marks : *inMemory_; }
    std::uint64_t emptyLines() const { return spilled_ ? spilled_->emptyLines : emptyLines_; }

    std::optional<LineMarks> inMemory_;
    std::vector<std::uint64_t> counts_;
    std::uint64_t emptyLines_ = 0;
    std::uint64_t seedKeys_;
    std::size_t read_ = 0;
    std::optional<SpilledChoice> spilled_;
    const LineRule* rule_ = nullptr;
    std::string folded_;
};

// Groups the lines of `text` by key, numbering them after the seed's, and
// marks those the mode writes, yielding once for each. Throws OverBudget
// once `budget` no longer holds the input, the seed and their groups.
Chosen TallyLines(const SplitText& text, const OutputLines* seed, RunHost& host, const RunOptions& options,
                  std::uint64_t budget) {
    Tally tally(/*keysLast=*/!options.rule.ignoreCase);
    StageProgress progress(host, RunHost::Stage::Removing, text.text.size());
    std::uint64_t lines = 0, emptyLines = 0;
    if (seed != nullptr) seed->ForEachKey([&](std::string_view key) { tally.Add(lines++, key, LineHash(key)); });
    const std::uint64_t seedKeys = lines;
    const std::uint64_t held = text.text.size() + (seed != nullptr ? seed->bytes() : 0);
    // The non-empty lines of a step of progress, tallied together so that
    // their trips to memory overlap.
    struct Piece {
        std::uint64_t line;
        std::size_t offset, size;
    };
    std::vector<Piece> block;
    const auto tallyBlock = [&] {
        const auto keyAt = [&](std::size_t i, std::string& room) {
            const std::string_view key = KeyOf(options.rule, text.text.substr(block[i].offset, block[i].size), room);
            return Tally::Keyed{block[i].line, key, LineHash(key)};
        };
        tally.AddEach(block.size(), keyAt, [&](std::size_t, bool started) {
            if (started && held + tally.MemoryTaken() > budget) throw OverBudget{progress.reported()};
        });
        block.clear();
    };
    text.ForEachLineAndEndIn(0, text.text.size(), [&](std::size_t offset, std::size_t size, std::size_t endSize) {
        const std::uint64_t line = lines++;
        if (size == 0) {
            emptyLines += endSize > 0 ? 1 : 0;
        } else {
            block.push_back({line, offset, size});
        }
        const std::uint64_t done = offset + size + endSize;
        if (done >= progress.NextStepAt()) {
            tallyBlock();
            progress.Step(done);
        }
    });
    tallyBlock();
    LineMarks marks(lines);
    const Selection& selection = options.selection;
    marks.count = MarkChosen(
        tally, selection, marks, [&](std::uint64_t, const Tally::Group&) { host.Yield(); }, seedKeys);
    std::vector<std::uint64_t> counts;
    if (selection.counts) {
        marks.BuildRanks();
        counts.resize(marks.count);
        for (const Tally::Group& group : tally.groups()) {
            if (selection.Writes(group.count)) counts[marks.RankOf(selection.Chosen(group))] = group.count;
        }
    }
    return Chosen(std::move(marks), std::move(counts), emptyLines, seedKeys);
}

// The lines the mode writes, found in memory while the input and their
// groups fit the budget, else with temporary files; reports the lines
// loaded.
Chosen FindChosen(const SplitText& text, const OutputLines* seed, const InputRead& read, RunHost& host,
                  const RunOptions& options, const SpillPlan& plan) {
    const Seed spilledSeed = seed != nullptr ? seed->AsSeed() : Seed{};
    const SpilledMode mode{options.rule, options.selection, seed != nullptr ? &spilledSeed : nullptr};
    const std::uint64_t seedKeys = spilledSeed.keys;
    if (!read.counted) {
        return Chosen(FindChosenLines(text, mode, host, plan, {RunHost::Stage::Reading},
                                      [&](std::uint64_t lines) { host.Loaded(Counts::Of(lines, 0).loaded); }),
                      options.rule, seedKeys);
    }
    const std::uint64_t lines = text.text.empty() ? 0 : static_cast<std::uint64_t>(read.lineEnds) + 1;
    host.Loaded(Counts::Of(lines, 0).loaded);
    try {
        return TallyLines(text, seed, host, options, plan.memoryBudget);
    } catch (const OverBudget& reached) {
        return Chosen(FindChosenLines(text, mode, host, plan, {RunHost::Stage::Removing, reached.progress, 0}, {}),
                      options.rule, seedKeys);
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
        } else if (chosen.IsChosen(number)) {
            if (options.selection.counts) output.Copy(CountPrefix(chosen.NextCount(piece.substr(0, size)), room));
            write(output);
        } else if (removed != nullptr) {
            write(*removed);
        }
        const std::uint64_t done = offset + size + endSize;
        if (done >= progress.NextStepAt()) progress.Step(done);
    });
}

// Writes the lines chosen to the output, after `ending` (see
// OutputLines::Ending), and the others to a new file of removed lines when
// one is asked for, and puts them in place.
void WriteOutputs(const SplitText& text, Chosen& chosen, const RunOptions& options, OutputFile& outputFile,
                  std::string_view ending, RunHost& host, const InputWatch& watch) {
    std::optional<OutputFile> removedFile;
    if (!options.removed.empty()) {
        removedFile.emplace(FileName{std::string(options.removed), options.dash}, options.temporaryFolder);
    }
    {
        Gathered toOutput(outputFile, host);
        if (chosen.CountsOf(options.keepEmpty).remaining > 0) toOutput.Copy(ending);
        std::optional<Gathered> toRemoved;
        if (removedFile) toRemoved.emplace(*removedFile, host);
        WriteLines(text, chosen, options, toOutput, toRemoved ? &*toRemoved : nullptr, host);
        toOutput.Finish();
        if (toRemoved) toRemoved->Finish();
    }
    if (removedFile) return ReplaceOutputs({&outputFile, &*removedFile}, host, watch);
    ReplaceOutputs({&outputFile}, host, watch);
}

// The output appended to: open, and locked against other runs, before the
// input is read, as its lines are met first. On a dry run it is only read.
struct AppendedOutput {
    AppendedOutput(FileName output, const RunOptions& options) : name(std::move(output)) {
        if (!options.dryRun) file.emplace(name, options.temporaryFolder, OutputFile::Placement::Append);
        // Nothing else is a list of lines to keep: a device, a pipe or no file.
        if (IsRegularFile(name)) text = ReadWholeFile(name, {}, {}, nullptr, "output");
    }

    // Under FirstInText the output's own first line end decides how it is
    // split, as the input's does for the input; one without, as the input.
    LineEnd LineEndOf(LineEndChoice choice, LineEnd input) const {
        const bool decides = choice == LineEndChoice::FirstInText && text.view().find('\n') != std::string_view::npos;
        return decides ? ChosenLineEnd(text.view(), choice) : input;
    }

    FileName name;
    std::optional<OutputFile> file;
    Text text;
};

}  // namespace

void RemoveByTally(RunHost& host, const RunOptions& options, const FileName& input, const SpillPlan& plan) {
    std::optional<AppendedOutput> appended;
    if (options.append) appended.emplace(FileName{host.OutputPath(), options.dash}, options);
    const InputRead read = ReadInput(input, host, options.lineEnd, plan);
    Watching(read.watch, [&] {
        const SplitText text{read.text.view(), read.lineEnd};
        std::optional<OutputLines> seed;
        if (appended) {
            seed.emplace(appended->text.view(), appended->LineEndOf(options.lineEnd, read.lineEnd), options.rule);
        }
        std::optional<Chosen> chosen;
        try {
            chosen.emplace(FindChosen(text, seed ? &*seed : nullptr, read, host, options, plan));
        } catch (const std::bad_alloc&) {
            FailForMemory("keep the lines of", Subject("input", input));
        }
        read.watch.Check();
        host.Counted(chosen->CountsOf(options.keepEmpty));
        if (options.dryRun) return;

        const FileName output = appended ? appended->name : FileName{host.OutputPath(), options.dash};
        try {
            std::optional<OutputFile> replaced;
            if (!appended) replaced.emplace(output, options.temporaryFolder);
            WriteOutputs(text, *chosen, options, appended ? *appended->file : *replaced, seed ? seed->Ending() : "",
                         host, read.watch);
        } catch (const std::bad_alloc&) {
            FailForMemory("write", Subject("output", output));
        }
    });
}

}  // namespace tamsel
