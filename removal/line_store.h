// The line store: every distinct line offered during one run, in the order in
// which each was first offered, and the count of offers that repeated a line.
//
// Items holds the empty text in slot 0 and the distinct non-empty texts in
// slots 1..Top(). An empty text always equals slot 0, so it is only counted.
// Lookups go through a hash index; texts are compared byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>
#include <absl/strings/string_view.h>

#include "removal/text.h"

namespace tamsel {

// Whatever the store hands control to after each newly stored line, so that a
// window can repaint and take input during a long run.
class Yielder {
public:
    virtual void Yield() = 0;

protected:
    ~Yielder() = default;
};

class LineStore {
public:
    LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    // Drops everything stored and starts afresh: Items becomes the one empty
    // slot 0 and RemovedCount 0. `yielder` gets control after each newly
    // stored text until the next reset.
    void Reset(Yielder& yielder);

    // Takes `text` along, right after a reset: pieces of it are then stored
    // without a copy, and stay valid until the next reset.
    void AdoptText(Text text) { text_ = std::move(text); }

    // Offers one text: stores it at the end of Items and yields, or counts
    // it in RemovedCount when an equal text is already there.
    void AddItem(std::string_view Item);

    // The same as AddItem for each text in order, with the memory for the
    // lookups fetched ahead of time.
    void AddItems(std::span<const std::string_view> items);

    // The highest slot index of Items, which is the number of stored texts.
    std::size_t Top() const { return entries_.size(); }
    // The text in slot `index`, 0..Top().
    std::string_view Items(std::size_t index) const;
    std::int64_t RemovedCount() const { return removedCount_; }
    // The bytes of the texts in slots 1..Top().
    std::uint64_t StoredBytes() const { return storedBytes_; }

    // The text the store took along at its last reset.
    std::string_view OwnedText() const { return text_.view(); }

private:
    // Where a stored text lies, in 8 bytes: its offset in text_ and its
    // length. A text that lies elsewhere, or past what the packed form holds,
    // is found in outside_ instead.
    struct Entry {
        std::uint64_t offset : 40;
        std::uint64_t size : 24;
    };
    static constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 40;
    static constexpr std::uint64_t kOutside = (std::uint64_t{1} << 24) - 1;  // as an Entry's size
    struct Probe {
        std::string_view text;
        std::uint32_t hash;
    };

    // The index holds slot numbers (1-based) with their texts' hashes, so it
    // can grow, and reject most candidates, without touching any text.
    struct Indexed {
        std::uint32_t slot;
        std::uint32_t hash;
    };
    // Finds an entry by its hash alone: a candidate whose text is still to be
    // compared.
    struct HashOnly {
        std::uint32_t hash;
    };
    struct IndexHash {
        using is_transparent = void;
        std::size_t operator()(const Indexed& indexed) const { return Spread(indexed.hash); }
        std::size_t operator()(const Probe& probe) const { return Spread(probe.hash); }
        std::size_t operator()(HashOnly probe) const { return Spread(probe.hash); }
    };
    struct IndexEq {
        using is_transparent = void;
        const LineStore* store;
        bool operator()(const Indexed& a, const Indexed& b) const { return a.slot == b.slot; }
        bool operator()(const Indexed& indexed, const Probe& probe) const { return store->Matches(indexed, probe); }
        bool operator()(const Probe& probe, const Indexed& indexed) const { return store->Matches(indexed, probe); }
        bool operator()(const Indexed& indexed, HashOnly probe) const { return indexed.hash == probe.hash; }
        bool operator()(HashOnly probe, const Indexed& indexed) const { return indexed.hash == probe.hash; }
    };

    using Index = absl::flat_hash_set<Indexed, IndexHash, IndexEq>;
    // The index is split by hash into parts that grow one at a time: while a
    // table grows it holds its old and its new slots at once, and for one
    // part of sixteen that passing cost stays small.
    static constexpr std::size_t kIndexParts = 16;
    Index& PartFor(std::uint32_t hash) { return index_[hash >> 28]; }
    const Index& PartFor(std::uint32_t hash) const { return index_[hash >> 28]; }

    static std::size_t Spread(std::uint32_t hash) { return hash * std::uint64_t{0x9E3779B97F4A7C15}; }
    // Abseil's own string_view, not std::string_view: for the latter
    // absl::Hash falls back to std::hash, which is slower on short lines.
    static Probe MakeProbe(std::string_view text) {
        const absl::string_view bytes(text.data(), text.size());
        return {text, static_cast<std::uint32_t>(absl::Hash<absl::string_view>{}(bytes) >> 32)};
    }

    void ClearIndex();
    void Offer(const Probe& probe);
    std::uint32_t CandidateSlot(const Probe& probe) const;
    void Store(const Probe& probe);
    std::string_view TextOf(std::uint32_t slot) const;
    bool Matches(const Indexed& indexed, const Probe& probe) const;
    Entry Place(std::string_view item, std::uint32_t slot);

    Text text_;
    std::deque<Entry> entries_;
    absl::flat_hash_map<std::uint32_t, std::string_view> outside_;  // by slot
    std::deque<std::string> copies_;                                // texts offered from outside text_
    std::array<Index, kIndexParts> index_;
    std::int64_t removedCount_ = 0;
    std::uint64_t storedBytes_ = 0;
    Yielder* yielder_ = nullptr;
};

}  // namespace tamsel
