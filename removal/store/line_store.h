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
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>
#include <absl/strings/string_view.h>

#include "removal/base/line_ends.h"
#include "removal/base/run_host.h"
#include "removal/base/text.h"

namespace tamsel {

class LineStore {
public:
    LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    // Drops everything stored and starts afresh: Items becomes the one empty
    // slot 0 and RemovedCount 0. `yielder` gets control after each newly
    // stored text until the next reset.
    void Reset(Yielder& yielder);

    // Takes `text` along, right after a reset, with the line end that splits
    // it into pieces: pieces of it are then stored by their place alone,
    // without a copy, and stay valid until the next reset.
    void AdoptText(Text text, LineEnd lineEnd = LineEnd::CrLf);
    // Gives that text back, for a run that goes on without the store.
    Text ReleaseText() { return std::move(text_); }

    // Offers one text: stores it at the end of Items and yields, or counts
    // it in RemovedCount when an equal text is already there. After an
    // exception from the yielder the store needs a reset before more offers.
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

    // Kept texts from slot `first` on, each with its line end, that lie one
    // after another in the adopted text: one stretch of its bytes to write
    // at once, ending at the first line end at or past `most` bytes. A text
    // whose line end is not there (the last line of a text without a final
    // line end, or a text kept another way) comes alone, without it.
    struct Stretch {
        std::string_view bytes;
        bool lineEndMissing;
        std::size_t next;  // the slot after the stretch
    };
    Stretch KeptStretch(std::size_t first, std::size_t most) const;

    // The text the store took along at its last reset, and the line end
    // that splits it.
    std::string_view OwnedText() const { return text_.view(); }
    LineEnd OwnedLineEnd() const { return lineEnd_; }

    // Offering the pieces of the adopted text in blocks, with the lookups
    // shared out between threads by hash (removal/offering.*). The index is
    // in parts, and each part has one owner; the lookups of different owners
    // may run at once, everything else on one thread.
    //
    // A non-empty piece of the adopted text: where it starts, its length
    // (the most that fits, for a longer one) and its hash.
    struct Piece {
        std::uint64_t offset;
        std::uint32_t size;
        std::uint32_t hash;
    };
    // Whether the adopted text is small enough for every piece to be kept by
    // its place.
    bool PiecesFit() const { return text_.size() < kOutsideMark; }
    Piece PieceAt(std::uint64_t offset, std::uint64_t size) const;
    // Looks up, in order, the pieces that belong to `owner` of `owners` and
    // enters the new ones in the index: appends to `isNew` 1 for a first
    // occurrence, 0 for a repeat.
    void SortOut(std::span<const Piece> pieces, unsigned owner, unsigned owners, std::vector<std::uint8_t>& isNew);
    // Takes a piece that SortOut found new into Items, and yields.
    void Keep(const Piece& piece) {
        Enter(piece);
        yielder_->Yield();
    }
    // Keep in two halves, for a piece entered on another thread: Enter, then
    // on the yielder's thread YieldFor the pieces entered.
    void Enter(const Piece& piece);
    void YieldFor(std::size_t entered) {
        for (std::size_t piece = 0; piece < entered; ++piece) yielder_->Yield();
    }
    void CountRepeats(std::int64_t repeats) { removedCount_ += repeats; }
    // `owners` is 1 or 2.
    static unsigned OwnerOf(const Piece& piece, unsigned owners) { return PartOf(piece.hash) & (owners - 1); }

private:
    // Where a stored text lies: an offset in text_, or, at kOutsideMark and
    // beyond, an index into outside_. An in-text text is a whole piece:
    // it holds no line end and is followed by one or by the end of text_,
    // so its place alone tells where it ends.
    static constexpr unsigned kWhereBits = 38;
    static constexpr std::uint64_t kOutsideMark = std::uint64_t{1} << (kWhereBits - 1);
    static constexpr unsigned kSizeBits = 64 - kWhereBits;
    static constexpr std::uint64_t kLongSize = (std::uint64_t{1} << kSizeBits) - 1;  // or longer

    // A slot of Items in 8 bytes: where its text lies and its length, cut
    // short for a long text (whose line end then tells).
    struct Entry {
        std::uint64_t where : kWhereBits;
        std::uint64_t size : kSizeBits;
    };
    struct Probe {
        std::string_view text;
        std::uint32_t hash;
        bool whole;  // holds no line end, so it may equal an in-text text
    };

    // The index holds where each stored text lies, with most of its hash, so
    // it can grow, and reject most candidates, without touching any text.
    // The part a hash falls in tells its top bits; the tag holds the lowest.
    static constexpr unsigned kTagBits = 64 - kWhereBits;
    static constexpr std::uint32_t kTagMask = (std::uint32_t{1} << kTagBits) - 1;
    struct Indexed {
        std::uint64_t tag : kTagBits;
        std::uint64_t where : kWhereBits;
    };
    // Finds an entry by its hash alone: a candidate whose text is still to be
    // compared.
    struct HashOnly {
        std::uint32_t hash;
    };
    static std::uint32_t Tag(std::uint32_t hash) { return hash & kTagMask; }
    struct IndexHash {
        using is_transparent = void;
        std::size_t operator()(const Indexed& indexed) const { return Spread(indexed.tag); }
        std::size_t operator()(const Probe& probe) const { return Spread(Tag(probe.hash)); }
        std::size_t operator()(HashOnly probe) const { return Spread(Tag(probe.hash)); }
    };
    struct IndexEq {
        using is_transparent = void;
        const LineStore* store;
        bool operator()(const Indexed& a, const Indexed& b) const { return a.where == b.where; }
        bool operator()(const Indexed& indexed, const Probe& probe) const { return store->Matches(indexed, probe); }
        bool operator()(const Probe& probe, const Indexed& indexed) const { return store->Matches(indexed, probe); }
        bool operator()(const Indexed& indexed, HashOnly probe) const { return indexed.tag == Tag(probe.hash); }
        bool operator()(HashOnly probe, const Indexed& indexed) const { return indexed.tag == Tag(probe.hash); }
    };

    using Index = absl::flat_hash_set<Indexed, IndexHash, IndexEq>;
    // The index is split by hash into parts that grow one at a time: a table
    // that grows moves all its entries at once, holding its old and its new
    // slots meanwhile, and for one part of many that cost stays small. Were
    // the parts equal they would fill alike and all grow within the same
    // block of lines, so each takes a share of the hashes 2^(1/kIndexParts)
    // times the one before: their growths come one after another, evenly
    // spread over each doubling of the lines stored.
    static constexpr std::size_t kIndexParts = 64;
    static constexpr unsigned kShareBits = 12;  // a hash's top bits choose its part
    static const std::array<std::uint8_t, std::size_t{1} << kShareBits> kPartOfShare;
    static unsigned PartOf(std::uint32_t hash) { return kPartOfShare[hash >> (32 - kShareBits)]; }
    Index& PartFor(std::uint32_t hash) { return index_[PartOf(hash)]; }
    const Index& PartFor(std::uint32_t hash) const { return index_[PartOf(hash)]; }

    static std::size_t Spread(std::uint32_t tag) { return tag * std::uint64_t{0x9E3779B97F4A7C15}; }
    // Abseil's own string_view, not std::string_view: for the latter
    // absl::Hash falls back to std::hash, which is slower on short lines.
    static std::uint32_t HashOf(std::string_view text) {
        const absl::string_view bytes(text.data(), text.size());
        return static_cast<std::uint32_t>(absl::Hash<absl::string_view>{}(bytes) >> 32);
    }
    Probe MakeProbe(std::string_view text) const;
    Probe ProbeOf(const Piece& piece) const;

    template <class Next, class Settle>
    void LookUp(Next&& next, Settle&& settle);
    void ClearIndex();
    void Offer(const Probe& probe);
    std::uint64_t Place(std::string_view item, bool whole);
    std::string_view TextAt(std::uint64_t where, std::uint64_t size) const;
    std::size_t WholeSizeAt(std::uint64_t offset) const;
    bool Matches(const Indexed& indexed, const Probe& probe) const;
    bool LineEndsAt(std::uint64_t offset) const;

    Text text_;
    LineEnd lineEnd_ = LineEnd::CrLf;
    std::deque<Entry> entries_;
    std::deque<std::string_view> outside_;  // texts kept other than by place
    std::deque<std::string> copies_;        // texts offered from outside text_
    std::array<Index, kIndexParts> index_;
    std::int64_t removedCount_ = 0;
    std::uint64_t storedBytes_ = 0;
    Yielder* yielder_ = nullptr;
};

}  // namespace tamsel
