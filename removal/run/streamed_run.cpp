#include "removal/run/streamed_run.h"

#include <optional>
#include <string>
#include <string_view>

#include "removal/base/line_hash.h"
#include "removal/base/sizes.h"
#include "removal/base/stage_progress.h"
#include "removal/files/output_file.h"
#include "removal/files/scratch_file.h"
#include "removal/keys/line_rule.h"
#include "removal/run/run_steps.h"
#include "removal/tally/tally.h"

namespace tamsel {

namespace {

// As much as a pipe holds: a read takes what came, never waiting for more.
constexpr std::size_t kReadStep = 64 * kKiB;

// Cuts the bytes of a stream into lines as they come, each with its line end.
class LineCutter {
public:
    explicit LineCutter(LineEndChoice choice) : choice_(choice) {}

    // Calls onLine(line, end) for every line that `bytes`, the stream's next
    // bytes, completes.
    template <class OnLine>
    void Cut(std::string_view bytes, OnLine&& onLine) {
        pending_.append(bytes);
        std::size_t start = 0;
        for (std::size_t end; (end = NextEnd(start)) != std::string::npos;) {
            const std::size_t endSize = EndSizeAt(start, end);
            const std::string_view line(pending_.data() + start, end + 1 - endSize - start);
            const std::string_view lineEnd(pending_.data() + end + 1 - endSize, endSize);
            if (firstEnd_.empty()) firstEnd_ = lineEnd;
            onLine(line, lineEnd);
            start = end + 1;
            searched_ = start;
        }
        pending_.erase(0, start);
        searched_ -= start;
    }

    // What the stream left after its last line end: its last line, if any.
    std::string_view Rest() const { return pending_; }
    // The stream's first line end, which its last line gets when it has none.
    std::string_view FirstEnd() const {
        return firstEnd_.empty() ? std::string_view(LineEndText(lineEnd_)) : firstEnd_;
    }
    LineEnd lineEnd() const { return lineEnd_; }

private:
    // Where the next line end from `start` ends (its LF or NUL), or npos.
    std::size_t NextEnd(std::size_t start) {
        const std::size_t from = std::max(start, searched_);
        const char last = choice_ == LineEndChoice::Nul ? '\0' : '\n';
        for (std::size_t at = from; (at = pending_.find(last, at)) != std::string::npos; ++at) {
            if (choice_ == LineEndChoice::FirstInText && !decided_) {
                lineEnd_ = at > 0 && pending_[at - 1] == '\r' ? LineEnd::CrLf : LineEnd::Lf;
                decided_ = true;
            }
            if (lineEnd_ != LineEnd::CrLf || (at > start && pending_[at - 1] == '\r')) return at;
        }
        searched_ = pending_.size();
        return std::string::npos;
    }
    std::size_t EndSizeAt(std::size_t start, std::size_t end) const {
        if (lineEnd_ == LineEnd::CrLf) return 2;
        if (lineEnd_ == LineEnd::LfOrCrLf && end > start && pending_[end - 1] == '\r') return 2;
        return 1;
    }

    const LineEndChoice choice_;
    LineEnd lineEnd_ = LineEndCounter(choice_).lineEnd();
    bool decided_ = false;
    std::string pending_;
    std::size_t searched_ = 0;  // where looking for a line end goes on
    std::string firstEnd_;
};

// The lines kept and removed so far, written as they are decided.
class Writing {
public:
    Writing(RunHost& host, const RunOptions& options)
        : host_(host),
          options_(options),
          output_(FileName{host.OutputPath(), options.dash}, options.temporaryFolder) {
        if (!options.removed.empty()) {
            removed_.emplace(FileName{std::string(options.removed), options.dash}, options.temporaryFolder);
        }
    }

    // Writes the non-empty line `line` when `kept`, else to the removed
    // lines, with `end`.
    void Line(std::string_view line, std::string_view end, bool kept) {
        OutputFile* to = kept ? &output_ : removed_ ? &*removed_ : nullptr;
        if (kept) {
            ++written_;
            host_.Yield();
        }
        if (to == nullptr) return;
        to->Write(line);
        to->Write(end);
    }
    void Empty(std::string_view end) {
        if (!options_.keepEmpty || end.empty()) return;
        output_.Write(end);
        ++written_;
    }
    void Flush() { output_.Flush(); }
    void Replace() {
        if (removed_) return ReplaceOutputs({&output_, &*removed_}, host_);
        ReplaceOutputs({&output_}, host_);
    }
    std::uint64_t written() const { return written_; }

private:
    RunHost& host_;
    const RunOptions& options_;
    OutputFile output_;
    std::optional<OutputFile> removed_;
    std::uint64_t written_ = 0;
};

// The rest of the stream past memory: spooled after what the cutter holds,
// its lines found with the keys met so far as their seed, and written.
// Gives how many line ends it had.
std::uint64_t WriteTheRestPastMemory(RunHost& host, const RunOptions& options, InputStream& input,
                                     const SpillPlan& plan, const LineCutter& cutter, const Tally& met,
                                     Writing& writing) {
    ScratchFile spool(plan.folder);
    spool.Append(cutter.Rest());
    std::string buffer(kMiB, '\0');
    while (const std::size_t got = input.Read(buffer.data(), buffer.size())) spool.Append({buffer.data(), got});
    const Text rest = spool.Map();
    const SplitText text{rest.view(), cutter.lineEnd()};
    const Seed seed{met.groups().size(),
                    [&](const std::function<void(std::string_view)>& onKey) { met.ForEachKey(onKey); }};
    const SpilledChoice chosen = FindChosenLines(text, {options.rule, options.selection, &seed}, host, plan,
                                                 {RunHost::Stage::Reading}, [](std::uint64_t) {});
    std::uint64_t line = seed.keys;
    text.ForEachLineAndEnd([&](std::string_view bytes, std::string_view end) {
        if (bytes.empty()) {
            writing.Empty(end);
        } else {
            writing.Line(bytes, end.empty() ? cutter.FirstEnd() : end, chosen.marks.IsMarked(line));
        }
        ++line;
    });
    return static_cast<std::uint64_t>(text.CountLineEnds());
}

}  // namespace

bool WritesAsLinesCome(const RunOptions& options, const FileName& input) {
    return options.writeAsLinesCome && options.selection.KnownAtFirstSight() && !options.dryRun && !options.append &&
           !IsRegularFile(input);
}

void RemoveAsTheyCome(RunHost& host, const RunOptions& options, InputStream& input, const SpillPlan& plan) {
    Writing writing(host, options);
    LineCutter cutter(options.lineEnd);
    Tally met(/*keysLast=*/false);
    StageProgress progress(host, RunHost::Stage::Reading, 0);
    std::string folded, buffer(kReadStep, '\0');
    std::uint64_t lineEnds = 0, read = 0;
    const auto take = [&](std::string_view line, std::string_view end) {
        if (line.empty()) return writing.Empty(end);
        const std::string_view key = KeyOf(options.rule, line, folded);
        writing.Line(line, end, met.Add(lineEnds, key, LineHash(key)));
    };
    for (;;) {
        if (!input.HasMoreNow()) writing.Flush();
        const std::size_t got = input.Read(buffer.data(), buffer.size());
        if (got == 0) {
            if (!cutter.Rest().empty()) take(cutter.Rest(), cutter.FirstEnd());
            break;
        }
        cutter.Cut({buffer.data(), got}, [&](std::string_view line, std::string_view end) {
            take(line, end);
            ++lineEnds;
        });
        progress.Step(read += got);
        if (met.MemoryTaken() > plan.memoryBudget) {
            lineEnds += WriteTheRestPastMemory(host, options, input, plan, cutter, met, writing);
            break;
        }
    }
    const std::uint64_t lines = read == 0 ? 0 : lineEnds + 1;
    host.Loaded(Counts::Of(lines, 0).loaded);
    host.Counted(Counts::Of(lines, writing.written()));
    writing.Replace();
}

}  // namespace tamsel
