#include "removal/beyond_memory.h"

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

#include "removal/offering.h"
#include "removal/scratch_file.h"

namespace tamsel {

namespace {

// A record in a partition: the piece number and the text's size, then the
// text.
struct RecordHeader {
    std::uint64_t piece;
    std::uint64_t size;
};

// What finding the first occurrences of a partition takes per distinct text,
// besides the text: its place in the hash set and the set's spare room.
constexpr std::uint64_t kBytesPerSetEntry = 32;
constexpr std::size_t kMaxPartitions = 256;
constexpr std::size_t kReadStep = 1 << 20;

std::uint64_t HashOf(std::string_view text) {
    return absl::Hash<absl::string_view>{}(absl::string_view(text.data(), text.size()));
}

// Reports the Removing stage from `from` to `total` as work goes from 0 to
// `work`, in steps of at most kProgressStep.
class Progress {
public:
    Progress(RunHost& host, std::uint64_t from, std::uint64_t total) : host_(host), reported_(from), total_(total) {}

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
            host_.ShowProgress(RunHost::Stage::Removing, reported_, total_);
        }
    }
    std::uint64_t reported() const { return reported_; }

private:
    RunHost& host_;
    std::uint64_t reported_;
    std::uint64_t total_;
};

// The partitions on disk, filled through a buffer each.
class Partitions {
public:
    Partitions(std::size_t count, std::size_t bufferSize, const std::string& folder)
        : shift_(64 - std::countr_zero(count)), bufferSize_(bufferSize), buffers_(count) {
        files_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) files_.push_back(std::make_unique<ScratchFile>(folder));
    }

    void Add(std::uint64_t piece, std::string_view text) {
        const std::size_t part = shift_ == 64 ? 0 : HashOf(text) >> shift_;
        std::string& buffer = buffers_[part];
        const RecordHeader header{piece, text.size()};
        if (buffer.size() + sizeof header + text.size() > bufferSize_) Flush(part);
        if (buffer.capacity() < bufferSize_) buffer.reserve(bufferSize_);
        buffer.append(reinterpret_cast<const char*>(&header), sizeof header);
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
    // Closes a partition's file once it has been read, giving back its space.
    std::unique_ptr<ScratchFile> Take(std::size_t part) { return std::move(files_[part]); }

private:
    void Flush(std::size_t part) {
        files_[part]->Append(buffers_[part]);
        buffers_[part].clear();
    }

    int shift_;
    std::size_t bufferSize_;
    std::vector<std::unique_ptr<ScratchFile>> files_;
    std::vector<std::string> buffers_;
};

std::size_t PartitionCount(std::uint64_t textSize, std::uint64_t pieces, std::uint64_t budget, unsigned threads) {
    const std::uint64_t need = textSize + pieces * (sizeof(RecordHeader) + kBytesPerSetEntry);
    const std::uint64_t perPartition = std::max<std::uint64_t>(budget / threads, 1);
    const std::uint64_t wanted = std::max<std::uint64_t>(2, (need + perPartition - 1) / perPartition);
    return std::min<std::size_t>(std::bit_ceil(wanted), kMaxPartitions);
}

// Texts copied out of a partition's read buffer, kept while it is searched.
class Arena {
public:
    std::string_view Copy(std::string_view text) {
        if (text.size() > kBlock / 4) {
            large_.push_back(std::make_unique<char[]>(text.size()));
            std::memcpy(large_.back().get(), text.data(), text.size());
            return {large_.back().get(), text.size()};
        }
        if (blocks_.empty() || used_ + text.size() > kBlock) {
            blocks_.push_back(std::make_unique<char[]>(kBlock));
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        std::memcpy(at, text.data(), text.size());
        used_ += text.size();
        return {at, text.size()};
    }

private:
    static constexpr std::size_t kBlock = 1 << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::unique_ptr<char[]>> large_;
    std::size_t used_ = 0;
};

// What the workers share with the calling thread.
struct Shared {
    Partitions& partitions;
    KeptPieces& kept;
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> bytesRead{0};
    std::atomic<std::uint64_t> keptCount{0};
    std::atomic<std::uint64_t> keptBytes{0};
    std::atomic<bool> stop{false};
    std::atomic<unsigned> finished{0};
};

// Reads one partition record by record and marks the first occurrence of
// each text. Records are in input order, so the first met is the first.
void FindFirstsIn(ScratchFile& file, Shared& shared) {
    absl::flat_hash_set<absl::string_view> seen;
    Arena arena;
    std::string buffer(kReadStep, '\0');
    std::size_t held = 0;  // unparsed bytes at the start of buffer
    std::uint64_t offset = 0;
    std::uint64_t keptCount = 0, keptBytes = 0;
    while (!shared.stop.load(std::memory_order_relaxed)) {
        const std::size_t got = file.ReadAt(offset, buffer.data() + held, buffer.size() - held);
        offset += got;
        held += got;
        shared.bytesRead.fetch_add(got, std::memory_order_relaxed);
        std::size_t at = 0;
        while (held - at >= sizeof(RecordHeader)) {
            RecordHeader header;
            std::memcpy(&header, buffer.data() + at, sizeof header);
            if (held - at - sizeof header < header.size) break;
            const std::string_view text(buffer.data() + at + sizeof header, header.size);
            at += sizeof header + header.size;
            if (seen.contains(absl::string_view(text.data(), text.size()))) continue;
            const std::string_view copy = arena.Copy(text);
            seen.insert(absl::string_view(copy.data(), copy.size()));
            shared.kept.Mark(header.piece);
            ++keptCount;
            keptBytes += text.size();
        }
        shared.keptCount.fetch_add(keptCount, std::memory_order_relaxed);
        shared.keptBytes.fetch_add(keptBytes, std::memory_order_relaxed);
        keptCount = keptBytes = 0;
        std::memmove(buffer.data(), buffer.data() + at, held - at);
        held -= at;
        if (got == 0) return;
        if (held == buffer.size()) buffer.resize(buffer.size() * 2);  // a record longer than the buffer
    }
}

void Work(Shared& shared, std::exception_ptr& failure) {
    try {
        for (std::size_t part; !shared.stop && (part = shared.next++) < shared.partitions.count();) {
            const std::unique_ptr<ScratchFile> file = shared.partitions.Take(part);
            FindFirstsIn(*file, shared);
        }
    } catch (...) {
        failure = std::current_exception();
        shared.stop = true;
    }
    ++shared.finished;
}

// Writes the non-empty pieces into the partitions, telling the host every
// kProgressStep bytes of input.
void Partition(std::string_view text, LineEnd lineEnd, Partitions& partitions, Progress& progress,
               std::uint64_t progressEnd) {
    std::uint64_t piece = 0;
    const std::uint64_t start = progress.reported();
    std::size_t nextReport = kProgressStep;
    ForEachPiece(text, lineEnd, [&](std::string_view line) {
        if (!line.empty()) partitions.Add(piece, line);
        ++piece;
        const auto after = static_cast<std::size_t>(line.data() - text.data()) + line.size();
        if (after < nextReport) return;
        progress.At(after, text.size(), start, progressEnd);
        nextReport = after + kProgressStep;
    });
    partitions.FlushAll();
}

// Finds the first occurrences partition by partition on `threads` workers,
// while the calling thread tells the host how far they are and yields for
// the kept lines they find.
void FindFirsts(Partitions& partitions, KeptPieces& kept, unsigned threads, RunHost& host, Progress& progress,
                std::uint64_t total, std::uint64_t yielded) {
    Shared shared{partitions, kept};
    const std::uint64_t work = partitions.TotalSize();
    const std::uint64_t start = progress.reported();
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::thread> workers;
    struct Joiner {
        Shared& shared;
        std::vector<std::thread>& workers;
        ~Joiner() {
            shared.stop = true;
            for (std::thread& worker : workers) worker.join();
        }
    } joiner{shared, workers};
    for (unsigned i = 0; i < threads; ++i) workers.emplace_back(Work, std::ref(shared), std::ref(failures[i]));

    std::uint64_t yields = 0;
    const auto tellHost = [&] {
        progress.At(shared.bytesRead.load(), work, start, total);
        for (const std::uint64_t found = shared.keptCount.load(); yields < found; ++yields) {
            if (yields >= yielded) host.Yield();
        }
    };
    while (shared.finished.load() < threads) {
        tellHost();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    tellHost();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    kept.count = shared.keptCount;
    kept.bytes = shared.keptBytes;
}

}  // namespace

KeptPieces::KeptPieces(std::uint64_t pieces) : words_(new std::atomic<std::uint64_t>[pieces / 64 + 1]()) {}

KeptPieces FindKeptPieces(std::string_view text, std::uint64_t pieces, LineEnd lineEnd, RunHost& host,
                          const SpillPlan& plan, std::uint64_t progressFrom, std::uint64_t yielded) {
    const unsigned threads = std::clamp(UsableCores(), 1u, 2u);
    const std::size_t count = PartitionCount(text.size(), pieces, plan.memoryBudget, threads);
    const std::size_t bufferSize = std::clamp<std::uint64_t>(plan.memoryBudget / 4 / count, 4096, 1 << 20);
    Partitions partitions(count, bufferSize, plan.folder);
    KeptPieces kept(pieces);
    Progress progress(host, progressFrom, text.size());
    const std::uint64_t halfway = progressFrom + (text.size() - progressFrom) / 2;
    Partition(text, lineEnd, partitions, progress, halfway);
    FindFirsts(partitions, kept, threads, host, progress, text.size(), yielded);
    return kept;
}

}  // namespace tamsel
