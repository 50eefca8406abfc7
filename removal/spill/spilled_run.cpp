#include "removal/spill/spilled_run.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "removal/base/sizes.h"
#include "removal/base/stage_progress.h"
#include "removal/base/text.h"
#include "removal/concurrency/worker_group.h"
#include "removal/spill/first_occurrences.h"
#include "removal/spill/partition_records.h"
#include "removal/spill/partitions.h"
#include "removal/tally/tally.h"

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
// progress up to `end`, and Waiting().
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

// Writes the keys of the non-empty lines of `stretch`, which ends at a line
// end or with the input, into `partitions`, numbering the lines from 0, a
// MiB at a time; ends early once asked to stop.
void Partition(const SplitText& stretch, bool last, const LineRule& rule, Partitions& partitions, WorkDone& done,
               std::stop_token stop) {
    std::uint64_t line = 0;
    std::string folded;
    for (std::size_t from = 0; from < stretch.text.size();) {
        const std::size_t to = stretch.LineStartFrom(from + kMiB);
        stretch.ForEachLineAndEndIn(from, to, [&](std::size_t offset, std::size_t size, std::size_t endSize) {
            if (size != 0) {
                partitions.Add(line, KeyOf(rule, stretch.text.substr(offset, size), folded));
            } else if (endSize != 0) {
                ++partitions.emptyLines;
            }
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

// Writes the keys of the non-empty lines of `text` into partitions, in
// stretches on up to plan.threads threads, after the seed's keys when there
// is one, in a stretch of their own.
std::vector<Partitions> PartitionText(const SplitText& text, const LineRule& rule, const Seed* seed,
                                      const SpillPlan& plan, const Telling& telling) {
    const std::uint64_t seedKeys = seed != nullptr ? seed->keys : 0;
    const std::vector<std::size_t> ends = StretchEnds(text);
    // Each stretch's partitions are open at once, and a mode's counts beside.
    const std::size_t count = FitDescriptors(
        PartitionCount(text.text.size(), EstimateLines(text) + seedKeys, plan.memoryBudget, plan.threads),
        ends.size() + (seed != nullptr ? 2 : 1));
    const std::size_t bufferSize =
        std::clamp<std::uint64_t>(plan.memoryBudget / 4 / count / (ends.size() + 1), 4 * kKiB, kMiB);
    std::vector<Partitions> stretches;
    if (seed != nullptr) {
        Partitions& seeded = stretches.emplace_back(count, bufferSize, plan.folder);
        seed->forEachKey([&](std::string_view key) { seeded.Add(seeded.lines++, key); });
        seeded.FlushAll();
    }
    const std::size_t first = stretches.size();
    for (std::size_t i = 0; i < ends.size(); ++i) stretches.emplace_back(count, bufferSize, plan.folder);

    WorkDone done;
    const std::uint64_t start = telling.progress.reported();
    OnWorkers(
        telling.host, std::min<unsigned>(plan.threads, ends.size()),
        [&](std::stop_token stop) {
            for (std::size_t i; !stop.stop_requested() && (i = done.next++) < ends.size();) {
                const std::size_t from = i == 0 ? 0 : ends[i - 1];
                const SplitText stretch{text.text.substr(from, ends[i] - from), text.lineEnd};
                Partition(stretch, i + 1 == ends.size(), rule, stretches[first + i], done, stop);
            }
        },
        [&] { telling.progress.At(done.bytes.load(), text.text.size(), start, telling.end); });
    for (std::size_t i = 1; i < stretches.size(); ++i) {
        stretches[i].firstLine = stretches[i - 1].firstLine + stretches[i - 1].lines;
    }
    return stretches;
}

// Searches partition after partition on plan.threads threads:
// search(part, files) with the partition's files, mapped, of every stretch
// in input order. Tells the host its progress, and yields once for each line
// found to be written beyond the first `yielded`, as done.keptCount counts
// them.
template <class Search>
void SearchPartitions(std::vector<Partitions>& stretches, const SpillPlan& plan, const Telling& telling,
                      std::uint64_t yielded, WorkDone& done, Search&& search) {
    std::uint64_t work = 0;
    for (const Partitions& stretch : stretches) work += stretch.TotalSize();
    const std::uint64_t start = telling.progress.reported();
    std::uint64_t yields = 0;
    const std::size_t count = stretches.front().count();
    OnWorkers(
        telling.host, plan.threads,
        [&](std::stop_token stop) {
            for (std::size_t part; !stop.stop_requested() && (part = done.next++) < count;) {
                std::vector<Text> files;
                for (Partitions& stretch : stretches) files.push_back(stretch.Take(part)->Map());
                search(part, files);
                for (const Text& file : files) done.bytes.fetch_add(file.size(), std::memory_order_relaxed);
            }
        },
        [&] {
            telling.progress.At(done.bytes.load(), work, start, telling.end);
            for (const std::uint64_t found = done.keptCount.load(); yields < found; ++yields) {
                if (yields >= yielded) telling.host.Yield();
            }
        });
}

// Finds the first occurrences partition by partition.
LineMarks FindFirsts(std::vector<Partitions>& stretches, const SpillPlan& plan, const Telling& telling,
                     std::uint64_t yielded) {
    LineMarks kept(stretches.back().firstLine + stretches.back().lines);
    WorkDone done;
    SearchPartitions(stretches, plan, telling, yielded, done, [&](std::size_t, const std::vector<Text>& files) {
        LinesMet met;  // points into the files' mappings, which last longer
        for (std::size_t stretch = 0; stretch < files.size(); ++stretch) {
            const LinesMet::Found found = met.MarkFirsts(files[stretch].view(), stretches[stretch].firstLine, kept);
            done.keptCount.fetch_add(found.count, std::memory_order_relaxed);
            done.keptBytes.fetch_add(found.bytes, std::memory_order_relaxed);
        }
    });
    kept.count = done.keptCount;
    kept.bytes = done.keptBytes;
    return kept;
}

// Tallies partition by partition and marks the lines `selection` writes
// from line `from` on; for a selection that counts, keeps each partition's
// counts on disk in the order of its written lines.
SpilledChoice FindChosen(std::vector<Partitions>& stretches, const Selection& selection, std::uint64_t from,
                         const SpillPlan& plan, const Telling& telling, std::uint64_t yielded) {
    SpilledChoice chosen(stretches.back().firstLine + stretches.back().lines, stretches.front().count());
    WorkDone done;
    SearchPartitions(stretches, plan, telling, yielded, done, [&](std::size_t part, const std::vector<Text>& files) {
        Tally tally(/*keysLast=*/true);  // the keys lie in the files' mappings
        for (std::size_t stretch = 0; stretch < files.size(); ++stretch) {
            std::uint64_t line = stretches[stretch].firstLine;
            const std::string_view records = files[stretch].view();
            for (const char* at = records.data(); at < records.data() + records.size();) {
                const Record record = ReadRecord(at);
                line += record.lineStep;
                tally.Add(line, record.line, record.hash);
            }
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> counts;  // line and count
        MarkChosen(
            tally, selection, chosen.marks,
            [&](std::uint64_t line, const Tally::Group& group) {
                done.keptCount.fetch_add(1, std::memory_order_relaxed);
                if (selection.counts) counts.emplace_back(line, group.count);
            },
            from);
        if (selection.counts) chosen.KeepCounts(part, std::move(counts), plan.folder);
    });
    chosen.marks.count = done.keptCount;
    for (const Partitions& stretch : stretches) chosen.emptyLines += stretch.emptyLines;
    chosen.OpenCounts();
    return chosen;
}

// Partitions `text` and searches its partitions with find(stretches,
// telling, yielded), telling the host its progress through the stage the
// run is in: from Reading, where the lines are counted (onCounted), through
// Removing; or from part-way through Removing.
template <class Find>
auto PartitionAndFind(const SplitText& text, const LineRule& rule, const Seed* seed, RunHost& host,
                      const SpillPlan& plan, const SpillStart& start,
                      const std::function<void(std::uint64_t lines)>& onCounted, Find&& find) {
    const std::uint64_t size = text.text.size();
    if (start.stage == RunHost::Stage::Reading) {
        StageProgress reading(host, RunHost::Stage::Reading, size, start.progress);
        std::vector<Partitions> stretches = PartitionText(text, rule, seed, plan, {host, reading, size});
        const std::uint64_t seedKeys = seed != nullptr ? seed->keys : 0;
        onCounted(stretches.back().firstLine + stretches.back().lines - seedKeys);
        StageProgress removing(host, RunHost::Stage::Removing, size);
        return find(stretches, Telling{host, removing, size}, start.yielded);
    }
    StageProgress removing(host, RunHost::Stage::Removing, size, start.progress);
    const std::uint64_t halfway = start.progress + (size - start.progress) / 2;
    std::vector<Partitions> stretches = PartitionText(text, rule, seed, plan, {host, removing, halfway});
    return find(stretches, Telling{host, removing, size}, start.yielded);
}

}  // namespace

LineMarks FindKeptLines(const SplitText& text, RunHost& host, const SpillPlan& plan, const SpillStart& start,
                        const std::function<void(std::uint64_t lines)>& onCounted) {
    return PartitionAndFind(text, LineRule{}, nullptr, host, plan, start, onCounted,
                            [&](std::vector<Partitions>& stretches, const Telling& telling, std::uint64_t yielded) {
                                return FindFirsts(stretches, plan, telling, yielded);
                            });
}

SpilledChoice FindChosenLines(const SplitText& text, const SpilledMode& mode, RunHost& host, const SpillPlan& plan,
                              const SpillStart& start, const std::function<void(std::uint64_t lines)>& onCounted) {
    const std::uint64_t from = mode.seed != nullptr ? mode.seed->keys : 0;
    return PartitionAndFind(text, mode.rule, mode.seed, host, plan, start, onCounted,
                            [&](std::vector<Partitions>& stretches, const Telling& telling, std::uint64_t yielded) {
                                return FindChosen(stretches, mode.selection, from, plan, telling, yielded);
                            });
}

std::uint64_t SpilledChoice::NextCount(std::uint64_t keyHash) {
    const std::size_t part = keyHash >> shift_;
    std::uint64_t count = 0;
    // An input rewritten under the run can ask for more counts than were kept;
    // the run then fails as it checks the input.
    if ((read_[part] + 1) * sizeof count > counts_[part].size()) return count;
    std::memcpy(&count, counts_[part].view().data() + read_[part]++ * sizeof count, sizeof count);
    return count;
}

void SpilledChoice::KeepCounts(std::size_t part, std::vector<std::pair<std::uint64_t, std::uint64_t>> counts,
                               const std::string& folder) {
    std::sort(counts.begin(), counts.end());
    std::vector<std::uint64_t> ordered;
    ordered.reserve(counts.size());
    for (const auto& [line, count] : counts) ordered.push_back(count);
    auto file = std::make_unique<ScratchFile>(folder);
    file->Append({reinterpret_cast<const char*>(ordered.data()), ordered.size() * sizeof(std::uint64_t)});
    files_[part] = std::move(file);
}

void SpilledChoice::OpenCounts() {
    for (std::size_t part = 0; part < files_.size(); ++part) {
        if (files_[part]) counts_[part] = files_[part]->Map();
    }
    files_.clear();
}

}  // namespace tamsel
