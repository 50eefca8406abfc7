// The line store's hash index: where each kept text lies, found by its hash.
// Part of the line store; nothing outside store/ uses it.
//
// An entry holds where its text lies (StoredLines) with most of its hash, so
// the index can grow, and reject most candidates, without touching any text.
// The index is in parts by hash, and each part has one owner: the lookups of
// different owners may run at once on different threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <absl/container/flat_hash_set.h>

#include "removal/base/line_ends.h"
#include "removal/base/line_hash.h"
#include "removal/store/stored_lines.h"

namespace tamsel {

class LineIndex {
public:
    // A text to look up, with its hash; `whole` when it holds no line end,
    // so that it may equal a line kept by its place.
    struct Probe {
        std::string_view text;
        std::uint32_t hash;
        bool whole;
    };
    static std::uint32_t HashOf(std::string_view text) { return static_cast<std::uint32_t>(LineHash(text) >> 32); }
    static Probe ProbeOf(std::string_view text, LineEnd lineEnd) {
        return {text, HashOf(text), text.find(LineEndText(lineEnd)) == std::string_view::npos};
    }
    // Which of `owners` (1 or 2) threads looks up texts of this hash.
    static unsigned OwnerOf(std::uint32_t hash, unsigned owners) { return PartOf(hash) & (owners - 1); }

    explicit LineIndex(const StoredLines& kept) : kept_(kept) { Clear(); }
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

    void Clear();
    bool Contains(const Probe& probe) const { return PartFor(probe.hash).contains(probe); }
    // Enters the text that `probe` found missing, kept at `where`. Throws
    // std::bad_alloc with the index as it was.
    void Insert(const Probe& probe, std::uint64_t where) {
        PartFor(probe.hash).insert(Indexed{Tag(probe.hash), where});
    }
    // Enters the text at `where` unless an equal one is there; whether it was
    // entered. A growing part may throw std::bad_alloc.
    bool InsertIfNew(const Probe& probe, std::uint64_t where) {
        bool entered = false;
        PartFor(probe.hash).lazy_emplace(probe, [&](const auto& construct) {
            construct(Indexed{Tag(probe.hash), where});
            entered = true;
        });
        return entered;
    }

    // A repeated text costs two dependent trips to memory: the index, then
    // the kept text. The texts pass through those stages in groups, a stage
    // a step, with the next groups a stage behind: each trip is fetched a few
    // groups ahead of its use, so the trips overlap instead of following one
    // another. next(probe, tag) gives the texts in order; settle(probe, tag,
    // repeated) learns of each, in order, whether it was confirmed a repeat.
    // A candidate found ahead of time may be stale (a text kept since, or
    // another text with the same hash), so a text not confirmed is settled in
    // full by the caller.
    template <class Next, class Settle>
    void LookUp(Next&& next, Settle&& settle) const;

private:
    // The part a hash falls in tells its top bits; the tag holds the lowest.
    static constexpr unsigned kTagBits = 64 - StoredLines::kWhereBits;
    static constexpr std::uint32_t kTagMask = (std::uint32_t{1} << kTagBits) - 1;
    struct Indexed {
        std::uint64_t tag : kTagBits;
        std::uint64_t where : StoredLines::kWhereBits;
    };
    // Finds an entry by its hash alone: a candidate whose text is still to be
    // compared.
    struct HashOnly {
        std::uint32_t hash;
    };
    static std::uint32_t Tag(std::uint32_t hash) { return hash & kTagMask; }
    struct IndexHash {
        using is_transparent = void;
        std::size_t operator()(const Indexed& indexed) const { return SpreadHash(indexed.tag); }
        std::size_t operator()(const Probe& probe) const { return SpreadHash(Tag(probe.hash)); }
        std::size_t operator()(HashOnly probe) const { return SpreadHash(Tag(probe.hash)); }
    };
    struct IndexEq {
        using is_transparent = void;
        const StoredLines* kept;
        bool operator()(const Indexed& a, const Indexed& b) const { return a.where == b.where; }
        bool operator()(const Indexed& indexed, const Probe& probe) const { return Matches(indexed, probe); }
        bool operator()(const Probe& probe, const Indexed& indexed) const { return Matches(indexed, probe); }
        bool operator()(const Indexed& indexed, HashOnly probe) const { return indexed.tag == Tag(probe.hash); }
        bool operator()(HashOnly probe, const Indexed& indexed) const { return indexed.tag == Tag(probe.hash); }
        bool Matches(const Indexed& indexed, const Probe& probe) const {
            return indexed.tag == Tag(probe.hash) && kept->Holds(indexed.where, probe.text, probe.whole);
        }
    };
    using Part = absl::flat_hash_set<Indexed, IndexHash, IndexEq>;

    // The index is split by hash into parts that grow one at a time: a table
    // that grows moves all its entries at once, holding its old and its new
    // slots meanwhile, and for one part of many that cost stays small. Were
    // the parts equal they would fill alike and all grow within the same
    // block of lines, so each takes a share of the hashes 2^(1/kParts) times
    // the one before: their growths come one after another, evenly spread
    // over each doubling of the lines kept.
    static constexpr std::size_t kParts = 64;
    static constexpr unsigned kShareBits = 12;  // a hash's top bits choose its part
    static const std::array<std::uint8_t, std::size_t{1} << kShareBits> kPartOfShare;
    static unsigned PartOf(std::uint32_t hash) { return kPartOfShare[hash >> (32 - kShareBits)]; }
    Part& PartFor(std::uint32_t hash) { return parts_[PartOf(hash)]; }
    const Part& PartFor(std::uint32_t hash) const { return parts_[PartOf(hash)]; }

    // How many texts go through the stages of a lookup together.
    static constexpr std::size_t kGroup = 16;

    const StoredLines& kept_;
    std::array<Part, kParts> parts_;
};

template <class Next, class Settle>
void LineIndex::LookUp(Next&& next, Settle&& settle) const {
    struct Group {
        std::size_t count = 0;
        Probe probes[kGroup];
        std::size_t tags[kGroup];
        Indexed candidates[kGroup];  // copies: a growing table moves its entries
        bool found[kGroup];
    };
    constexpr std::size_t kStages = 3;
    Group groups[kStages];
    bool more = true;
    std::size_t filled = 0;  // groups filled so far
    for (std::size_t step = 0; more || step < filled + kStages - 1; ++step) {
        if (more) {
            Group& group = groups[step % kStages];
            group.count = 0;
            while (group.count < kGroup && (more = next(group.probes[group.count], group.tags[group.count]))) {
                PartFor(group.probes[group.count].hash).prefetch(group.probes[group.count]);
                ++group.count;
            }
            if (group.count > 0) ++filled;
        }
        if (step >= 1 && step - 1 < filled) {
            Group& group = groups[(step - 1) % kStages];
            for (std::size_t i = 0; i < group.count; ++i) {
                const Probe& probe = group.probes[i];
                const Part& part = PartFor(probe.hash);
                const auto found = probe.text.empty() ? part.end() : part.find(HashOnly{probe.hash});
                group.found[i] = found != part.end();
                if (!group.found[i]) continue;
                group.candidates[i] = *found;
                if (const char* address = kept_.Address(found->where)) __builtin_prefetch(address);
            }
        }
        if (step >= 2 && step - 2 < filled) {
            Group& group = groups[(step - 2) % kStages];
            for (std::size_t i = 0; i < group.count; ++i) {
                const Probe& probe = group.probes[i];
                const bool repeated = group.found[i] && kept_.Holds(group.candidates[i].where, probe.text, probe.whole);
                settle(probe, group.tags[i], repeated);
            }
        }
    }
}

}  // namespace tamsel
