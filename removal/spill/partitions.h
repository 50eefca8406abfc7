// One stretch of the input's lines, sent by hash into partition files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "removal/files/scratch_file.h"

namespace tamsel {

// How many partitions the lines of a text of `textSize` bytes and about
// `lines` lines take: enough for each one's search to stay mostly in the
// processor's caches and within its share of `budget` among `threads`; a
// power of two, at least 2.
std::size_t PartitionCount(std::uint64_t textSize, std::uint64_t lines, std::uint64_t budget, unsigned threads);

// `count` partitions, or fewer (a power of two, at least 2) when `sets` sets
// of that many files would not fit the files the process may open (the soft
// limit raised to the hard one first).
std::size_t FitDescriptors(std::size_t count, std::size_t sets);

// One stretch's partitions on disk, filled through a buffer each.
class Partitions {
public:
    Partitions(std::size_t count, std::size_t bufferSize, const std::string& folder);

    // Adds the line numbered `line` (from the stretch's first) to the
    // partition its hash falls in.
    void Add(std::uint64_t line, std::string_view text);
    void FlushAll();

    std::size_t count() const { return files_.size(); }
    std::uint64_t TotalSize() const;
    // Hands over a partition's file to be read; its space is given back
    // once it is closed and unmapped.
    std::unique_ptr<ScratchFile> Take(std::size_t part) { return std::move(files_[part]); }

    std::uint64_t lines = 0;  // in the stretch
    std::uint64_t firstLine = 0;
    std::uint64_t emptyLines = 0;  // with a line end

private:
    void Flush(std::size_t part);

    int shift_;
    std::size_t bufferSize_;
    std::vector<std::unique_ptr<ScratchFile>> files_;
    std::vector<std::string> buffers_;
    std::vector<std::uint64_t> lastLine_;
};

}  // namespace tamsel
