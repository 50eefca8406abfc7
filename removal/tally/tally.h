// Lines grouped by key, for the modes that need more than a line's first
// occurrence: for every group, its first and last line and how often it
// occurs, in the order in which the groups first occur.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "removal/base/line_hash.h"

namespace tamsel {

class Tally {
public:
    // What a group takes besides its key: its first and last line and count,
    // where its key lies, and its place in the index.
    static constexpr std::uint64_t kBytesPerGroup = 64;

    struct Group {
        std::uint64_t first;  // line numbers
        std::uint64_t last;
        std::uint64_t count;
    };

    // `keysLast`: whether the keys given to Add stay where they are as long
    // as the tally (lines of the input, records of a mapped partition); if
    // not, a new group's key is copied.
    explicit Tally(bool keysLast);
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

    // Counts the line numbered `line` in the group of `key` (whose LineHash
    // is `hash`), which it starts when it is the first; lines come in
    // increasing order. Whether it started a group.
    bool Add(std::uint64_t line, std::string_view key, std::uint64_t hash);

    const std::vector<Group>& groups() const { return groups_; }
    // Calls onKey(std::string_view) for the key of each group, in order.
    template <class OnKey>
    void ForEachKey(OnKey&& onKey) const {
        for (const Key& key : keys_) onKey(key.view());
    }
    // The memory its groups and the keys it copied take.
    std::uint64_t MemoryTaken() const { return groups_.size() * kBytesPerGroup + copiedBytes_; }

private:
    struct Key {
        const char* data;
        std::size_t size;
        std::uint32_t hash;  // the low bits of the key's LineHash
        std::string_view view() const { return {data, size}; }
    };
    struct Probe {
        std::string_view key;
        std::uint32_t hash;
    };
    struct IndexHash {
        using is_transparent = void;
        const std::vector<Key>* keys;
        std::size_t operator()(std::uint32_t group) const { return SpreadHash((*keys)[group].hash); }
        std::size_t operator()(const Probe& probe) const { return SpreadHash(probe.hash); }
    };
    struct IndexEq {
        using is_transparent = void;
        const std::vector<Key>* keys;
        bool operator()(std::uint32_t a, std::uint32_t b) const { return a == b; }
        bool operator()(std::uint32_t group, const Probe& probe) const {
            const Key& key = (*keys)[group];
            return key.hash == probe.hash && key.view() == probe.key;
        }
        bool operator()(const Probe& probe, std::uint32_t group) const { return (*this)(group, probe); }
    };

    std::string_view Kept(std::string_view key);

    const bool keysLast_;
    std::vector<Group> groups_;
    std::vector<Key> keys_;
    std::deque<std::string> copies_;  // keys that would not last, in blocks
    std::uint64_t copiedBytes_ = 0;
    absl::flat_hash_set<std::uint32_t, IndexHash, IndexEq> index_;
};

}  // namespace tamsel
