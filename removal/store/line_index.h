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
    // the kept text. The texts pass through those stages a few lines apart:
    // each one's slot is fetched kSlotAhead lines before it is decided, and
    // its candidate's text kTextAhead lines before, so that the trips of
    // many lines overlap instead of following one another. hashAt(i) gives
    // the hash of text i of `count` and probeAt(i) the text, as often as
    // asked; settle(i, probe, repeated)
    // learns of each in order whether it was confirmed a repeat. A candidate
    // found ahead of time may be stale (a text kept since, or another text
    // with the same hash), so a text not confirmed is settled in full by the
    // caller.
    template <class HashAt, class ProbeAt, class Settle>
    void LookUp(std::size_t count, HashAt&& hashAt, ProbeAt&& probeAt, Settle&& settle) const;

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
    Part& PartFor(std::uint32_t hash) { return parts_[PartOf(hash)].part; }
    const Part& PartFor(std::uint32_t hash) const { return parts_[PartOf(hash)].part; }

    // No candidate.
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

    const StoredLines& kept_;
    // Each part on cache lines of its own: parts of different owners grow at
    // once on different threads.
    struct alignas(64) OwnedPart {
        Part part;
    };
    std::array<OwnedPart, kParts> parts_;
};

template <class HashAt, class ProbeAt, class Settle>
void LineIndex::LookUp(std::size_t count, HashAt&& hashAt, ProbeAt&& probeAt, Settle&& settle) const {
    constexpr std::size_t kSlotAhead = 16, kTextAhead = 8;
    // Candidates found and not yet settled, by line; each step settles a
    // line before it finds the next one's candidate in the same place.
    std::array<std::uint64_t, kSlotAhead - kTextAhead> candidates;  // where each lies, or kNone
    for (std::size_t step = 0; step < count + kSlotAhead; ++step) {
        if (step >= kSlotAhead) {
            const std::size_t line = step - kSlotAhead;
            const Probe probe = probeAt(line);
            const std::uint64_t candidate = candidates[line % candidates.size()];
            settle(line, probe, candidate != kNone && kept_.Holds(candidate, probe.text, probe.whole));
        }
        if (step >= kTextAhead && step - kTextAhead < count) {
            const std::size_t line = step - kTextAhead;
            const HashOnly key{hashAt(line)};
            const Part& part = PartFor(key.hash);
            const auto found = part.find(key);
            std::uint64_t& candidate = candidates[line % candidates.size()];
            candidate = found == part.end() ? kNone : found->where;
            if (found != part.end()) {
                if (const char* address = kept_.Address(candidate)) __builtin_prefetch(address);
            }
        }
        if (step < count) {
            const HashOnly key{hashAt(step)};
            PartFor(key.hash).prefetch(key);
        }
    }
}

}  // namespace tamsel
