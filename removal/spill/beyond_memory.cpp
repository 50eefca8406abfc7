#include "removal/spill/beyond_memory.h"

#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>
#include <absl/strings/string_view.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "removal/concurrency/work_aside.h"
#include "removal/files/scratch_file.h"
#include "removal/system/cores.h"

namespace tamsel {

namespace {

// Thrown on a worker to end its part of the work early.
struct Stopped {};

// A record in a partition: how far its piece number is past the previous
// record's in the same file (the first's, past the stretch's first piece)
// and the text's size, both as varints, then the low 32 bits of the text's
// hash, then the text. Pieces go far apart only in partitions that get few
// of them, so most records take 6 or 7 bytes besides their text.
constexpr std::size_t kMaxRecordHeader = 10 + 10 + 4;

// What finding the first occurrences of a partition takes per distinct text,
// besides its record: its place in the hash set and the set's spare room.
constexpr std::uint64_t kBytesPerSetEntry = 32;
// Partitions are made small enough for their sets to stay mostly in the
// processor's caches, which more than pays for the extra files.
constexpr std::uint64_t kPartitionWork = 32 << 20;
constexpr std::size_t kMaxPartitions = 256;
// The input is partitioned in this many stretches, each into files of its
// own, at most two at a time.
constexpr std::size_t kStretches = 2;
// How much of the input tells how many pieces it has.
constexpr std::size_t kSampleForPieces = 4 << 20;

std::uint64_t HashOf(std::string_view text) {
    return absl::Hash<absl::string_view>{}(absl::string_view(text.data(), text.size()));
}

char* PutVarint(char* at, std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) *at++ = static_cast<char>(value | 0x80);
    *at++ = static_cast<char>(value);
    return at;
}

// Reads the varint at `at`, moving past it. Partitions are this run's own
// files, whole by the time they are read.
std::uint64_t GetVarint(const char*& at) {
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (byte < 0x80) return value;
    }
}

// Reports a stage from `from` to `total` as work goes from 0 to `work`, in
// steps of at most kProgressStep.
class Progress {
public:
    Progress(RunHost& host, RunHost::Stage stage, std::uint64_t from, std::uint64_t total)
        : host_(host), stage_(stage), reported_(from), total_(total) {}

    // `done` of `work` units, scaled into what is left of the stage after
    // `start` of it; never goes back.
    void At(std::uint64_t done, std::uint64_t work, std::uint64_t start, std::uint64_t end) {
        if (work == 0) return;
        const double share = std::min(1.0, static_cast<double>(done) / static_cast<double>(work));
        To(start + static_cast<std::uint64_t>(share * static_cast<double>(end - start)));
    }
    void To(std::uint64_t done) {
        while (done > reported_) {
            reported_ = std::min(done, reported_ + kProgressStep);
            host_.ShowProgress(stage_, reported_, total_);
        }
    }
    std::uint64_t reported() const { return reported_; }

private:
    RunHost& host_;
    RunHost::Stage stage_;
    std::uint64_t reported_;
    std::uint64_t total_;
};

// One stretch's partitions on disk, at least two, filled through a buffer
// each.
class Partitions {
public:
    Partitions(std::size_t count, std::size_t bufferSize, const std::string& folder)
        : shift_(64 - std::countr_zero(count)), bufferSize_(bufferSize), buffers_(count), lastPiece_(count) {
        files_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) files_.push_back(std::make_unique<ScratchFile>(folder));
    }

    void Add(std::uint64_t piece, std::string_view text) {
        const std::uint64_t hash = HashOf(text);
        const std::size_t part = hash >> shift_;
        char header[kMaxRecordHeader];
        char* end = PutVarint(header, piece - lastPiece_[part]);
        end = PutVarint(end, text.size());
        const auto low = static_cast<std::uint32_t>(hash);
        std::memcpy(end, &low, sizeof low);
        end += sizeof low;
        lastPiece_[part] = piece;

        std::string& buffer = buffers_[part];
        const auto headerSize = static_cast<std::size_t>(end - header);
        if (buffer.size() + headerSize + text.size() > bufferSize_) Flush(part);
        if (buffer.capacity() < bufferSize_) buffer.reserve(bufferSize_);
        buffer.append(header, headerSize);
        if (text.size() < bufferSize_) {
            buffer.append(text);
        } else {
            Flush(part);
            files_[part]->Append(text);
        }
    }

    void FlushAll() {
        for (std::size_t part = 0; part < buffers_.size(); ++part) {
            Flush(part);
            buffers_[part] = std::string();
        }
    }

    std::size_t count() const { return files_.size(); }
    std::uint64_t TotalSize() const {
        std::uint64_t total = 0;
        for (const auto& file : files_) total += file->size();
        return total;
    }
    // Hands over a partition's file to be read; its space is given back
    // once it is closed and unmapped.
    std::unique_ptr<ScratchFile> Take(std::size_t part) { return std::move(files_[part]); }

    std::uint64_t pieces = 0;  // in the stretch
    std::uint64_t firstPiece = 0;

private:
    void Flush(std::size_t part) {
        files_[part]->Append(buffers_[part]);
        buffers_[part].clear();
    }

    int shift_;
    std::size_t bufferSize_;
    std::vector<std::unique_ptr<ScratchFile>> files_;
    std::vector<std::string> buffers_;
    std::vector<std::uint64_t> lastPiece_;
};

std::size_t PartitionCount(std::uint64_t textSize, std::uint64_t pieces, std::uint64_t budget, unsigned threads) {
    const std::uint64_t need = textSize + pieces * (kMaxRecordHeader + kBytesPerSetEntry);
    const std::uint64_t perPartition = std::clamp<std::uint64_t>(budget / threads, 1, kPartitionWork);
    const std::uint64_t wanted = std::max<std::uint64_t>(2, (need + perPartition - 1) / perPartition);
    return std::min<std::size_t>(std::bit_ceil(wanted), kMaxPartitions);
}

// The texts of a partition met so far, by the hash carried in their records,
// so that no text is hashed again, not even when the set grows. A text is
// known by its record, from its size on, in the partition's mapped file.
struct Seen {
    const char* record;
    std::uint32_t hash;
};
struct Probe {
    std::string_view text;
    std::uint32_t hash;
};

// The text of a record from its size on.
std::string_view TextAt(const char* record) {
    const std::uint64_t size = GetVarint(record);
    return {record + sizeof(std::uint32_t), size};
}

struct SeenHash {
    using is_transparent = void;
    std::size_t operator()(const Seen& seen) const { return Spread(seen.hash); }
    std::size_t operator()(const Probe& probe) const { return Spread(probe.hash); }
    static std::size_t Spread(std::uint32_t hash) { return hash * std::uint64_t{0x9E3779B97F4A7C15}; }
};
struct SeenEq {
    using is_transparent = void;
    bool operator()(const Seen& a, const Seen& b) const { return a.record == b.record; }
    bool operator()(const Seen& seen, const Probe& probe) const {
        return seen.hash == probe.hash && TextAt(seen.record) == probe.text;
    }
    bool operator()(const Probe& probe, const Seen& seen) const { return (*this)(seen, probe); }
};
using SeenSet = absl::flat_hash_set<Seen, SeenHash, SeenEq>;

// What the workers share with the calling thread.
struct Shared {
    std::vector<Partitions>& stretches;
    KeptPieces* kept = nullptr;  // while searching
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<std::uint64_t> keptCount{0};
    std::atomic<std::uint64_t> keptBytes{0};
    std::atomic<bool> stop{false};
};

// Goes through one stretch's records of a partition and marks the first
// occurrence of each text not seen before. Records are in input order, so
// the first met is the first.
void FindFirstsIn(std::string_view records, std::uint64_t piece, SeenSet& seen, Shared& shared) {
    std::uint64_t keptCount = 0, keptBytes = 0;
    const char* const end = records.data() + records.size();
    for (const char* at = records.data(); at < end;) {
        piece += GetVarint(at);
        const char* const sizeField = at;
        const std::uint64_t size = GetVarint(at);
        std::uint32_t hash;
        std::memcpy(&hash, at, sizeof hash);
        const Probe probe{{at + sizeof hash, size}, hash};
        at += sizeof hash + size;
        bool isNew = false;
        seen.lazy_emplace(probe, [&](const SeenSet::constructor& construct) {
            construct(Seen{sizeField, hash});
            isNew = true;
        });
        if (!isNew) continue;
        shared.kept->Mark(piece);
        ++keptCount;
        keptBytes += size;
    }
    shared.keptCount.fetch_add(keptCount, std::memory_order_relaxed);
    shared.keptBytes.fetch_add(keptBytes, std::memory_order_relaxed);
    shared.bytesDone.fetch_add(records.size(), std::memory_order_relaxed);
}

// Searches partition after partition, each through the files of every
// stretch in input order.
void FindFirsts(Shared& shared) {
    const std::size_t count = shared.stretches.front().count();
    for (std::size_t part; !shared.stop && (part = shared.next++) < count;) {
        // The set points into the files' mappings: they go after it.
        std::vector<Text> files;
        SeenSet seen;
        for (Partitions& stretch : shared.stretches) {
            files.push_back(stretch.Take(part)->Map());
            FindFirstsIn(files.back().view(), stretch.firstPiece, seen, shared);
        }
    }
}

// Writes the non-empty pieces of `text` into `partitions`, numbering them
// from 0; `text` is a stretch that ends at a line end or with the input.
void Partition(std::string_view text, LineEnd lineEnd, bool last, Partitions& partitions, Shared& shared) {
    std::uint64_t piece = 0;
    std::size_t told = 0;
    ForEachPiece(text, lineEnd, [&](std::string_view line) {
        if (!line.empty()) partitions.Add(piece, line);
        ++piece;
        const auto after = static_cast<std::size_t>(line.data() - text.data()) + line.size();
        if (after - told < kProgressStep) return;
        shared.bytesDone.fetch_add(after - told, std::memory_order_relaxed);
        told = after;
        if (shared.stop.load(std::memory_order_relaxed)) throw Stopped();
    });
    shared.bytesDone.fetch_add(text.size() - told, std::memory_order_relaxed);
    // A stretch has a piece for each of its line ends, and the last one the
    // piece after them: ahead of the next stretch's first, what follows a
    // stretch's last line end is no piece of its own.
    const std::uint64_t lineEnds = text.empty() ? 0 : piece - 1;
    partitions.pieces = lineEnds + (last ? 1 : 0);
    partitions.FlushAll();
}

// Runs work() on `threads` threads while the calling thread calls tell(),
// then the host's Waiting(), every kTellEvery until all have ended: a
// window stays responsive even while the workers wait for the disk. The
// first failure, here or on a worker, stops the others and is thrown once
// they have ended.
template <class Work, class Tell>
void OnWorkers(RunHost& host, unsigned threads, Shared& shared, Work work, Tell tell) {
    std::vector<std::exception_ptr> failures(threads);
    std::atomic<unsigned> finished{0};
    std::vector<std::thread> workers;
    struct Joiner {
        Shared& shared;
        std::vector<std::thread>& workers;
        ~Joiner() {
            shared.stop = true;
            for (std::thread& worker : workers) worker.join();
        }
    } joiner{shared, workers};
    for (unsigned i = 0; i < threads; ++i) {
        workers.push_back(StartingThread([&, i] {
            return std::thread([&, i] {
                try {
                    work();
                } catch (const Stopped&) {
                } catch (...) {
                    failures[i] = std::current_exception();
                    shared.stop = true;
                }
                ++finished;
            });
        }));
    }
    while (finished.load() < threads) {
        tell();
        host.Waiting();
        std::this_thread::sleep_for(kTellEvery);
    }
    tell();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

// Where `text` is cut into stretches: just past line ends near equal shares.
std::vector<std::size_t> StretchEnds(std::string_view text, LineEnd lineEnd) {
    const std::string_view end = LineEndText(lineEnd);
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i < kStretches; ++i) {
        const std::size_t from = std::max(text.size() * i / kStretches, ends.empty() ? 0 : ends.back());
        const std::size_t found = text.find(end, from);
        if (found == std::string_view::npos) break;
        ends.push_back(found + end.size());
    }
    ends.push_back(text.size());
    return ends;
}

}  // namespace

KeptPieces::KeptPieces(std::uint64_t pieces)
    : pieces(pieces), words_(new std::atomic<std::uint64_t>[pieces / 64 + 1]()) {}

namespace {

// About how many pieces `text` has, from the line ends in its first MiBs.
std::uint64_t EstimatePieces(std::string_view text, LineEnd lineEnd) {
    if (text.empty()) return 0;
    const std::string_view sample = text.substr(0, kSampleForPieces);
    const auto ends = static_cast<double>(CountLineEnds(sample, lineEnd) + 1);
    return static_cast<std::uint64_t>(ends * static_cast<double>(text.size()) / static_cast<double>(sample.size()));
}

// Writes the non-empty pieces of `text` into partitions, in stretches on up
// to `threads` threads, telling `progress` up to `end` and `host` that it
// waits.
std::vector<Partitions> PartitionText(std::string_view text, LineEnd lineEnd, const SpillPlan& plan, unsigned threads,
                                      RunHost& host, Progress& progress, std::uint64_t end) {
    const std::size_t count = PartitionCount(text.size(), EstimatePieces(text, lineEnd), plan.memoryBudget, threads);
    const std::vector<std::size_t> ends = StretchEnds(text, lineEnd);
    const std::size_t bufferSize =
        std::clamp<std::uint64_t>(plan.memoryBudget / 4 / count / ends.size(), 4096, 1 << 20);
    std::vector<Partitions> stretches;
    for (std::size_t i = 0; i < ends.size(); ++i) stretches.emplace_back(count, bufferSize, plan.folder);

    Shared shared{stretches};
    const std::uint64_t start = progress.reported();
    OnWorkers(
        host, std::min<unsigned>(threads, ends.size()), shared,
        [&] {
            for (std::size_t i; !shared.stop && (i = shared.next++) < ends.size();) {
                const std::size_t from = i == 0 ? 0 : ends[i - 1];
                Partition(text.substr(from, ends[i] - from), lineEnd, i + 1 == ends.size(), stretches[i], shared);
            }
        },
        [&] { progress.At(shared.bytesDone.load(), text.size(), start, end); });
    for (std::size_t i = 1; i < stretches.size(); ++i) {
        stretches[i].firstPiece = stretches[i - 1].firstPiece + stretches[i - 1].pieces;
    }
    return stretches;
}

// Finds the first occurrences partition by partition on `threads` threads,
// telling `progress` up to its total and yielding for each kept piece
// beyond the first `yielded`.
KeptPieces SearchPartitions(std::vector<Partitions>& stretches, unsigned threads, RunHost& host, Progress& progress,
                            std::uint64_t end, std::uint64_t yielded) {
    KeptPieces kept(stretches.back().firstPiece + stretches.back().pieces);
    Shared shared{stretches, &kept};
    std::uint64_t work = 0;
    for (const Partitions& stretch : stretches) work += stretch.TotalSize();
    const std::uint64_t start = progress.reported();
    std::uint64_t yields = 0;
    OnWorkers(
        host, threads, shared, [&] { FindFirsts(shared); },
        [&] {
            progress.At(shared.bytesDone.load(), work, start, end);
            for (const std::uint64_t found = shared.keptCount.load(); yields < found; ++yields) {
                if (yields >= yielded) host.Yield();
            }
        });
    kept.count = shared.keptCount;
    kept.bytes = shared.keptBytes;
    return kept;
}

}  // namespace

KeptPieces FindKeptPieces(std::string_view text, LineEnd lineEnd, RunHost& host, const SpillPlan& plan,
                          const SpillStart& start, const std::function<void(std::uint64_t pieces)>& onCounted) {
    const unsigned threads = ThreadsToUse();
    if (start.stage == RunHost::Stage::Reading) {
        Progress reading(host, RunHost::Stage::Reading, start.progress, text.size());
        std::vector<Partitions> stretches = PartitionText(text, lineEnd, plan, threads, host, reading, text.size());
        onCounted(stretches.back().firstPiece + stretches.back().pieces);
        Progress removing(host, RunHost::Stage::Removing, 0, text.size());
        return SearchPartitions(stretches, threads, host, removing, text.size(), start.yielded);
    }
    Progress removing(host, RunHost::Stage::Removing, start.progress, text.size());
    const std::uint64_t halfway = start.progress + (text.size() - start.progress) / 2;
    std::vector<Partitions> stretches = PartitionText(text, lineEnd, plan, threads, host, removing, halfway);
    return SearchPartitions(stretches, threads, host, removing, text.size(), start.yielded);
}

}  // namespace tamsel
