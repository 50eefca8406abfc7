// How a line is written into a partition file: a record of how far its line
// number is past the previous record's in the same file (the first's, past
// the first line of its stretch of the input) and the line's size, both as
// varints, then the low 32 bits of the line's hash, then its bytes. Lines go
// far apart only in partitions that get few of them, so most records take 6
// or 7 bytes besides their line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tamsel {

inline constexpr std::size_t kMaxRecordHeader = 10 + 10 + 4;

// Writes a record's header at `at`; gives where it ends.
inline char* PutRecordHeader(char* at, std::uint64_t lineStep, std::uint64_t size, std::uint32_t hash) {
    const auto putVarint = [&at](std::uint64_t value) {
        for (; value >= 0x80; value >>= 7) *at++ = static_cast<char>(value | 0x80);
        *at++ = static_cast<char>(value);
    };
    putVarint(lineStep);
    putVarint(size);
    std::memcpy(at, &hash, sizeof hash);
    return at + sizeof hash;
}

// Reads the varint at `at`, moving past it. Partitions are the run's own
// files, whole by the time they are read, so nothing is checked.
inline std::uint64_t GetVarint(const char*& at) {
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (byte < 0x80) return value;
    }
}

// A record as read back: its line step, its line, and the place of its size
// field, by which a set of lines met so far knows it.
struct Record {
    std::uint64_t lineStep;
    const char* sizeField;
    std::string_view line;
    std::uint32_t hash;
};

// Reads the record at `at`, moving past it.
inline Record ReadRecord(const char*& at) {
    Record record;
    record.lineStep = GetVarint(at);
    record.sizeField = at;
    const std::uint64_t size = GetVarint(at);
    std::memcpy(&record.hash, at, sizeof record.hash);
    at += sizeof record.hash;
    record.line = {at, size};
    at += size;
    return record;
}

// The line of the record whose size field is at `sizeField`.
inline std::string_view LineAt(const char* sizeField) {
    const std::uint64_t size = GetVarint(sizeField);
    return {sizeField + sizeof(std::uint32_t), size};
}

}  // namespace tamsel
