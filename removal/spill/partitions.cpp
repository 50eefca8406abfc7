/*
 * Chooses a power-of-two partition count and writes line records into one scratch file per
 * partition, picked by the top bits of the line's hash. Add buffers each record per partition, and
 * FlushAll must run before the files are taken.
 */
#include "removal/spill/partitions.h"

#include <algorithm>
#include <bit>

#include "removal/base/line_hash.h"
#include "removal/spill/partition_records.h"
#include "removal/system/memory_budget.h"
#include "removal/system/open_files.h"

namespace tamsel {

namespace {

// Partitions are made small enough for their sets to stay mostly in the
// processor's caches, which more than pays for the extra files.
constexpr std::uint64_t kPartitionWork = 32 << 20;
constexpr std::size_t kMaxPartitions = 256;
// Left for the input, the output, its temporary copy and what the front end
// holds.
constexpr std::uint64_t kSpareDescriptors = 16;

}  // namespace

// Each partition gets the thread's share of the budget, capped at kPartitionWork; for example, a
// need of 100 MiB with 1 GiB among 4 threads gives 32 MiB each, so 4 partitions.
std::size_t PartitionCount(std::uint64_t textSize, std::uint64_t lines, std::uint64_t budget, unsigned threads) {
    const std::uint64_t need = textSize + lines * (kMaxRecordHeader + kBytesPerKeptLine);
    const std::uint64_t perPartition = std::clamp<std::uint64_t>(budget / threads, 1, kPartitionWork);
    const std::uint64_t wanted = std::max<std::uint64_t>(2, (need + perPartition - 1) / perPartition);
    return std::min<std::size_t>(std::bit_ceil(wanted), kMaxPartitions);
}

// Shares the descriptors beyond the spare ones among `sets` and rounds down to a power of two, at
// least 2; for example, 1040 free and 3 sets give 341, so 256.
std::size_t FitDescriptors(std::size_t count, std::size_t sets) {
    const std::uint64_t free = FreeDescriptors();
    const std::uint64_t fit = free > kSpareDescriptors ? (free - kSpareDescriptors) / sets : 0;
    return std::min(count, std::bit_floor(std::max<std::uint64_t>(fit, 2)));
}

Partitions::Partitions(std::size_t count, std::size_t bufferSize, const std::string& folder)
    : shift_(64 - std::countr_zero(count)), bufferSize_(bufferSize), buffers_(count), lastLine_(count) {
    files_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) files_.push_back(std::make_unique<ScratchFile>(folder));
}

void Partitions::Add(std::uint64_t line, std::string_view text) {
    const std::uint64_t hash = LineHash(text);
    const std::size_t part = hash >> shift_;
    char header[kMaxRecordHeader];
    const char* const end =
        PutRecordHeader(header, line - lastLine_[part], text.size(), static_cast<std::uint32_t>(hash));
    // Steps count from this partition's previous record, or from 0, matching a reader that adds
    // them to the stretch's firstLine.
    lastLine_[part] = line;

    std::string& buffer = buffers_[part];
    const auto headerSize = static_cast<std::size_t>(end - header);
    if (buffer.size() + headerSize + text.size() > bufferSize_) Flush(part);
    if (buffer.capacity() < bufferSize_) buffer.reserve(bufferSize_);
    buffer.append(header, headerSize);
    // A line as long as the buffer bypasses it: its header is flushed first, then the line goes
    // straight to the file, so record order holds.
    if (text.size() < bufferSize_) {
        buffer.append(text);
    } else {
        Flush(part);
        files_[part]->Append(text);
    }
}

void Partitions::FlushAll() {
    for (std::size_t part = 0; part < buffers_.size(); ++part) {
        Flush(part);
        // Assigning a new string gives back the buffer's memory, which the clear() in Flush keeps.
        buffers_[part] = std::string();
    }
}

std::uint64_t Partitions::TotalSize() const {
    std::uint64_t total = 0;
    for (const auto& file : files_) total += file->size();
    return total;
}

void Partitions::Flush(std::size_t part) {
    files_[part]->Append(buffers_[part]);
    buffers_[part].clear();
}

}  // namespace tamsel
