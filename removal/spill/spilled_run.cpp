#include "removal/spill/spilled_run.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "removal/base/sizes.h"
#include "removal/base/stage_progress.h"
#include "removal/base/text.h"
#include "removal/concurrency/worker_group.h"
#include "removal/spill/first_occurrences.h"
#include "removal/spill/partitions.h"

namespace tamsel {

namespace {

// The input is partitioned in this many stretches, each into files of its
// own, at most two at a time.
constexpr std::size_t kStretches = 2;
// How much of the input tells how many lines it has.
constexpr std::size_t kSampleForLines = 4 * kMiB;

// What the workers tell the calling thread, which tells the host.
struct WorkDone {
    std::atomic<std::size_t> next{0};  // the next stretch or partition to take
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> keptCount{0};
    std::atomic<std::uint64_t> keptBytes{0};
};

// How the calling thread tells the host while the workers go on: the stage's
// progress up to `end`, as `tellProgress` works it out, and Waiting().
struct Telling {
    RunHost& host;
    StageProgress& progress;
    std::uint64_t end;
};

// Runs work(stop) on `threads` workers while the calling thread calls tell(),
// then the host's Waiting(), every kTellEvery until all have ended, and
// tell() once more at the end.
template <class Work, class Tell>
void OnWorkers(RunHost& host, unsigned threads, Work work, Tell tell) {
    WorkerGroup workers(threads, [&work](unsigned, std::stop_token stop) { work(stop); });
    workers.Wait([&] {
        tell();
        host.Waiting();
    });
    tell();
}

// About how many lines `text` has, from the line ends in its first MiBs.
std::uint64_t EstimateLines(const SplitText& text) {
    if (text.text.empty()) return 0;
    const SplitText sample{text.text.substr(0, kSampleForLines), text.lineEnd};
    const auto ends = static_cast<double>(sample.CountLineEnds() + 1);
    return static_cast<std::uint64_t>(ends * static_cast<double>(text.text.size()) /
                                      static_cast<double>(sample.text.size()));
}

// Where `text` is cut into stretches: where lines start near equal shares.
std::vector<std::size_t> StretchEnds(const SplitText& text) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i < kStretches; ++i) {
        const std::size_t share = text.text.size() * i / kStretches;
        const std::size_t cut = text.LineStartFrom(std::max({share, ends.empty() ? 0 : ends.back(), std::size_t{1}}));
        if (cut >= text.text.size()) break;
        ends.push_back(cut);
    }
    ends.push_back(text.text.size());
    return ends;
}

// Writes the non-empty lines of `stretch`, which ends at a line end or with
// the input, into `partitions`, numbering them from 0, a MiB at a time; ends
// early once asked to stop.
void Partition(const SplitText& stretch, bool last, Partitions& partitions, WorkDone& done, std::stop_token stop) {
    std::uint64_t line = 0;
    for (std::size_t from = 0; from < stretch.text.size();) {
        const std::size_t to = stretch.LineStartFrom(from + kMiB);
        stretch.ForEachLineIn(from, to, [&](std::size_t offset, std::size_t size) {
            if (size != 0) partitions.Add(line, stretch.text.substr(offset, size));
            ++line;
        });
        done.bytes.fetch_add(to - from, std::memory_order_relaxed);
        from = to;
        if (stop.stop_requested()) return;
    }
    // A stretch has a line for each of its line ends, and the last one the
    // line after them: ahead of the next stretch's first, what follows a
    // stretch's last line end is no line of its own.
    const std::uint64_t lineEnds = stretch.text.empty() ? 0 : line - 1;
    partitions.lines = lineEnds + (last ? 1 : 0);
    partitions.FlushAll();
}

// Writes the non-empty lines of `text` into partitions, in stretches on up
// to plan.threads threads.
std::vector<Partitions> PartitionText(const SplitText& text, const SpillPlan& plan, const Telling& telling) {
    const std::size_t count = PartitionCount(text.text.size(), EstimateLines(text), plan.memoryBudget, plan.threads);
    const std::vector<std::size_t> ends = StretchEnds(text);
    const std::size_t bufferSize =
        std::clamp<std::uint64_t>(plan.memoryBudget / 4 / count / ends.size(), 4 * kKiB, kMiB);
    std::vector<Partitions> stretches;
    for (std::size_t i = 0; i < ends.size(); ++i) stretches.emplace_back(count, bufferSize, plan.folder);

    WorkDone done;
    const std::uint64_t start = telling.progress.reported();
    OnWorkers(
        telling.host, std::min<unsigned>(plan.threads, ends.size()),
        [&](std::stop_token stop) {
            for (std::size_t i; !stop.stop_requested() && (i = done.next++) < ends.size();) {
                const std::size_t from = i == 0 ? 0 : ends[i - 1];
                const SplitText stretch{text.text.substr(from, ends[i] - from), text.lineEnd};
                Partition(stretch, i + 1 == ends.size(), stretches[i], done, stop);
            }
        },
        [&] { telling.progress.At(done.bytes.load(), text.text.size(), start, telling.end); });
    for (std::size_t i = 1; i < stretches.size(); ++i) {
        stretches[i].firstLine = stretches[i - 1].firstLine + stretches[i - 1].lines;
    }
    return stretches;
}

// Searches partition after partition, each through the files of every
// stretch in input order.
void SearchPartitions(std::vector<Partitions>& stretches, KeptLines& kept, WorkDone& done, std::stop_token stop) {
    const std::size_t count = stretches.front().count();
    for (std::size_t part; !stop.stop_requested() && (part = done.next++) < count;) {
        // The lines met point into the files' mappings: they go first.
        std::vector<Text> files;
        LinesMet met;
        for (Partitions& stretch : stretches) {
            files.push_back(stretch.Take(part)->Map());
            const LinesMet::Found found = met.MarkFirsts(files.back().view(), stretch.firstLine, kept);
            done.keptCount.fetch_add(found.count, std::memory_order_relaxed);
            done.keptBytes.fetch_add(found.bytes, std::memory_order_relaxed);
            done.bytes.fetch_add(files.back().size(), std::memory_order_relaxed);
        }
    }
}

// Finds the first occurrences partition by partition on plan.threads
// threads, yielding for each kept line beyond the first `yielded`.
KeptLines FindFirsts(std::vector<Partitions>& stretches, const SpillPlan& plan, const Telling& telling,
                     std::uint64_t yielded) {
    KeptLines kept(stretches.back().firstLine + stretches.back().lines);
    std::uint64_t work = 0;
    for (const Partitions& stretch : stretches) work += stretch.TotalSize();
    WorkDone done;
    const std::uint64_t start = telling.progress.reported();
    std::uint64_t yields = 0;
    OnWorkers(
        telling.host, plan.threads, [&](std::stop_token stop) { SearchPartitions(stretches, kept, done, stop); },
        [&] {
            telling.progress.At(done.bytes.load(), work, start, telling.end);
            for (const std::uint64_t found = done.keptCount.load(); yields < found; ++yields) {
                if (yields >= yielded) telling.host.Yield();
            }
        });
    kept.count = done.keptCount;
    kept.bytes = done.keptBytes;
    return kept;
}

}  // namespace

KeptLines FindKeptLines(const SplitText& text, RunHost& host, const SpillPlan& plan, const SpillStart& start,
                        const std::function<void(std::uint64_t lines)>& onCounted) {
    const std::uint64_t size = text.text.size();
    if (start.stage == RunHost::Stage::Reading) {
        StageProgress reading(host, RunHost::Stage::Reading, size, start.progress);
        std::vector<Partitions> stretches = PartitionText(text, plan, {host, reading, size});
        onCounted(stretches.back().firstLine + stretches.back().lines);
        StageProgress removing(host, RunHost::Stage::Removing, size);
        return FindFirsts(stretches, plan, {host, removing, size}, start.yielded);
    }
    StageProgress removing(host, RunHost::Stage::Removing, size, start.progress);
    const std::uint64_t halfway = start.progress + (size - start.progress) / 2;
    std::vector<Partitions> stretches = PartitionText(text, plan, {host, removing, halfway});
    return FindFirsts(stretches, plan, {host, removing, size}, start.yielded);
}

}  // namespace tamsel
