// Lines grouped by key, for the modes that need more than a line's first
// occurrence: for every group, its first and last line and how often it
// occurs, in the order in which the groups first occur.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "removal/base/line_hash.h"
#include "removal/base/same_text.h"

namespace tamsel {

class Tally {
public:
    // What a group takes besides its key: its first and last line and count,
    // where its key lies, and its place in the index (grown to twice the
    // slots it needs, at most).
    static constexpr std::uint64_t kBytesPerGroup = 72;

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

    // A line to add: its number, its key and the key's LineHash.
    struct Keyed {
        std::uint64_t line;
        std::string_view key;
        std::uint64_t hash;
    };
    // Adds `count` lines as Add would one after another, with the trips to
    // memory of a few lines overlapping: a line repeated costs three
    // dependent trips (its index slot, its group, its group's key), each
    // taken a few lines ahead. keyAt(i, room) gives the i-th as a Keyed,
    // once, its key a part of its bytes or built in `room`; onAdded(i,
    // started) learns in order whether each started a group.
    template <class KeyAt, class OnAdded>
    void AddEach(std::size_t count, KeyAt&& keyAt, OnAdded&& onAdded);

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
    // A group in the index, with its hash, so that finding a candidate by
    // hash touches nothing else.
    struct Indexed {
        std::uint32_t hash;
        std::uint32_t group;
    };
    struct Probe {
        std::string_view key;
        std::uint32_t hash;
    };
    struct HashOnly {
        std::uint32_t hash;
    };
    struct IndexHash {
        using is_transparent = void;
        std::size_t operator()(Indexed indexed) const { return SpreadHash(indexed.hash); }
        std::size_t operator()(const Probe& probe) const { return SpreadHash(probe.hash); }
        std::size_t operator()(HashOnly probe) const { return SpreadHash(probe.hash); }
    };
    struct IndexEq {
        using is_transparent = void;
        const std::vector<Key>* keys;
        bool operator()(Indexed a, Indexed b) const { return a.group == b.group; }
        bool operator()(Indexed indexed, const Probe& probe) const {
            return indexed.hash == probe.hash && SameText((*keys)[indexed.group].view(), probe.key);
        }
        bool operator()(const Probe& probe, Indexed indexed) const { return (*this)(indexed, probe); }
        bool operator()(Indexed indexed, HashOnly probe) const { return indexed.hash == probe.hash; }
        bool operator()(HashOnly probe, Indexed indexed) const { return indexed.hash == probe.hash; }
    };

    std::string_view Kept(std::string_view key);
    // Counts `line` in `group`.
    void Count(std::uint64_t line, std::uint32_t group) {
        Group& counted = groups_[group];
        counted.last = line;
        ++counted.count;
    }

    const bool keysLast_;
    std::vector<Group> groups_;
    std::vector<Key> keys_;
    std::deque<std::string> copies_;  // keys that would not last, in blocks
    std::uint64_t copiedBytes_ = 0;
    absl::flat_hash_set<Indexed, IndexHash, IndexEq> index_;
};

template <class KeyAt, class OnAdded>
void Tally::AddEach(std::size_t count, KeyAt&& keyAt, OnAdded&& onAdded) {
    // Each line's key is made kAhead steps before the line is settled; its
    // index slot is fetched at once, its candidate group found kGroupAhead
    // steps before settling, and that group's key kKeyAhead steps before.
    // A candidate may be stale (a group started since, or another key of
    // the same hash), so a line not confirmed is added in full.
    constexpr std::size_t kAhead = 16, kGroupAhead = 8, kKeyAhead = 4;
    constexpr std::uint32_t kNone = ~std::uint32_t{0};
    struct Pending {
        std::string room;
        Keyed keyed;
        std::uint32_t candidate = kNone;
    };
    std::array<Pending, kAhead> pending;
    for (std::size_t step = 0; step < count + kAhead; ++step) {
        if (step >= kAhead) {
            const std::size_t index = step - kAhead;
            const Pending& settled = pending[index % kAhead];
            const Keyed& keyed = settled.keyed;
            const std::uint32_t group = settled.candidate;
            if (group != kNone && keys_[group].hash == static_cast<std::uint32_t>(keyed.hash) &&
                SameText(keys_[group].view(), keyed.key)) {
                Count(keyed.line, group);
                onAdded(index, false);
            } else {
                onAdded(index, Add(keyed.line, keyed.key, keyed.hash));
            }
        }
        if (step >= kAhead - kKeyAhead && step - kAhead + kKeyAhead < count) {
            const std::uint32_t group = pending[(step - kAhead + kKeyAhead) % kAhead].candidate;
            if (group != kNone) __builtin_prefetch(keys_[group].data);
        }
        if (step >= kAhead - kGroupAhead && step - (kAhead - kGroupAhead) < count) {
            Pending& found = pending[(step - (kAhead - kGroupAhead)) % kAhead];
            const auto at = index_.find(HashOnly{static_cast<std::uint32_t>(found.keyed.hash)});
            found.candidate = at == index_.end() ? kNone : at->group;
            if (found.candidate != kNone) {
                __builtin_prefetch(&keys_[found.candidate]);
                __builtin_prefetch(&groups_[found.candidate]);
            }
        }
        if (step < count) {
            Pending& made = pending[step % kAhead];
            made.keyed = keyAt(step, made.room);
            index_.prefetch(HashOnly{static_cast<std::uint32_t>(made.keyed.hash)});
        }
    }
}

}  // namespace tamsel
