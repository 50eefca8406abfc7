#include "removal/store/line_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

namespace tamsel {

namespace {

class NoYield final : public Yielder {
public:
    void Yield() override {}
};
NoYield noYield;

// How many texts go through the stages of a lookup together.
constexpr std::size_t kLookAhead = 16;

template <class Word>
Word Load(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether two texts of the same `size` hold the same bytes. Most lines are
// short, and for them a call to memcmp costs more than the comparison: two
// overlapping words cover up to twice their width.
bool SameBytes(const char* a, const char* b, std::size_t size) {
    if (size >= 8 && size <= 16) {
        return Load<std::uint64_t>(a) == Load<std::uint64_t>(b) &&
               Load<std::uint64_t>(a + size - 8) == Load<std::uint64_t>(b + size - 8);
    }
    if (size >= 4 && size < 8) {
        return Load<std::uint32_t>(a) == Load<std::uint32_t>(b) &&
               Load<std::uint32_t>(a + size - 4) == Load<std::uint32_t>(b + size - 4);
    }
    return std::memcmp(a, b, size) == 0;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

// The position of the first line end in `text` at or after `from`, or npos.
std::size_t FindLineEnd(std::string_view text, std::size_t from, LineEnd lineEnd) {
    return text.find(LineEndText(lineEnd), from);
}

// Whether a line end, or the end of `text`, comes at `offset` (at most its
// size).
[[gnu::always_inline]] inline bool LineEndAt(std::string_view text, LineEnd lineEnd, std::size_t offset) {
    if (offset == text.size()) return true;
    if (lineEnd == LineEnd::Lf) return text[offset] == '\n';
    return text[offset] == '\r' && offset + 1 < text.size() && text[offset + 1] == '\n';
}

// Whether the piece of `text` at `where` is `piece`, a text without line
// ends: the same bytes, followed by a line end.
[[gnu::always_inline]] inline bool InTextEquals(std::string_view text, LineEnd lineEnd, std::uint64_t where,
                                                std::string_view piece) {
    return where + piece.size() <= text.size() && SameBytes(text.data() + where, piece.data(), piece.size()) &&
           LineEndAt(text, lineEnd, where + piece.size());
}

}  // namespace

// Part p takes the shares whose place x in [0, 1) gives
// floor(kIndexParts * log2(1 + x)) = p.
const std::array<std::uint8_t, std::size_t{1} << LineStore::kShareBits> LineStore::kPartOfShare = [] {
    std::array<std::uint8_t, std::size_t{1} << kShareBits> parts{};
    for (std::size_t share = 0; share < parts.size(); ++share) {
        const double place = (static_cast<double>(share) + 0.5) / static_cast<double>(parts.size());
        parts[share] = static_cast<std::uint8_t>(static_cast<double>(kIndexParts) * std::log2(1 + place));
    }
    return parts;
}();

LineStore::LineStore() : yielder_(&noYield) { ClearIndex(); }

void LineStore::Reset(Yielder& yielder) {
    ClearIndex();
    entries_ = {};
    outside_ = {};
    copies_ = {};
    text_ = Text();
    lineEnd_ = LineEnd::CrLf;
    removedCount_ = 0;
    storedBytes_ = 0;
    yielder_ = &yielder;
}

void LineStore::AdoptText(Text text, LineEnd lineEnd) {
    text_ = std::move(text);
    lineEnd_ = lineEnd;
}

void LineStore::ClearIndex() {
    for (Index& part : index_) part = Index(0, IndexHash{}, IndexEq{this});
}

void LineStore::AddItem(std::string_view Item) { Offer(MakeProbe(Item)); }

bool LineStore::LineEndsAt(std::uint64_t offset) const { return LineEndAt(text_.view(), lineEnd_, offset); }

bool LineStore::Matches(const Indexed& indexed, const Probe& probe) const {
    if (indexed.tag != Tag(probe.hash)) return false;
    if (indexed.where >= kOutsideMark) return SameText(outside_[indexed.where - kOutsideMark], probe.text);
    return probe.whole && InTextEquals(text_.view(), lineEnd_, indexed.where, probe.text);
}

void LineStore::AddItems(std::span<const std::string_view> items) {
    std::size_t next = 0;
    LookUp(
        [&](Probe& probe, std::size_t&) {
            if (next == items.size()) return false;
            probe = MakeProbe(items[next++]);
            return true;
        },
        [&](const Probe& probe, std::size_t, bool repeated) {
            if (repeated) {
                ++removedCount_;
            } else {
                Offer(probe);
            }
        });
}

// A repeated text costs two dependent trips to memory: the index, then the
// stored text. The texts pass through those stages in groups, a stage a
// step, with the next groups a stage behind: each trip is fetched a few
// groups ahead of its use, so the trips overlap instead of following one
// another. next(probe, tag) gives the texts in order; settle(probe, tag,
// repeated) learns of each, in order, whether it was confirmed a repeat. A
// candidate found ahead of time may be stale (a text stored since, or another
// text with the same hash), so a text not confirmed is settled in full.
template <class Next, class Settle>
void LineStore::LookUp(Next&& next, Settle&& settle) {
    struct Group {
        std::size_t count = 0;
        Probe probes[kLookAhead];
        std::size_t tags[kLookAhead];
        Indexed candidates[kLookAhead];  // copies: a growing table moves its entries
        bool found[kLookAhead];
    };
    constexpr std::size_t kStages = 3;
    Group groups[kStages];
    const std::string_view text = text_.view();
    bool more = true;
    std::size_t filled = 0;  // groups filled so far
    for (std::size_t step = 0; more || step < filled + kStages - 1; ++step) {
        if (more) {
            Group& group = groups[step % kStages];
            group.count = 0;
            while (group.count < kLookAhead && (more = next(group.probes[group.count], group.tags[group.count]))) {
                PartFor(group.probes[group.count].hash).prefetch(group.probes[group.count]);
                ++group.count;
            }
            if (group.count > 0) ++filled;
        }
        if (step >= 1 && step - 1 < filled) {
            Group& group = groups[(step - 1) % kStages];
            for (std::size_t i = 0; i < group.count; ++i) {
                const Probe& probe = group.probes[i];
                const Index& part = PartFor(probe.hash);
                const auto found = probe.text.empty() ? part.end() : part.find(HashOnly{probe.hash});
                group.found[i] = found != part.end();
                if (!group.found[i]) continue;
                group.candidates[i] = *found;
                if (found->where < kOutsideMark) __builtin_prefetch(text_.view().data() + found->where);
            }
        }
        if (step >= 2 && step - 2 < filled) {
            Group& group = groups[(step - 2) % kStages];
            for (std::size_t i = 0; i < group.count; ++i) {
                const Indexed& candidate = group.candidates[i];
                const Probe& probe = group.probes[i];
                const bool repeated =
                    group.found[i] && (candidate.where < kOutsideMark
                                           ? probe.whole && InTextEquals(text, lineEnd_, candidate.where, probe.text)
                                           : Matches(candidate, probe));
                settle(probe, group.tags[i], repeated);
            }
        }
    }
}

std::string_view LineStore::Items(std::size_t index) const {
    if (index == 0) return {};
    const Entry entry = entries_[index - 1];
    return TextAt(entry.where, entry.size);
}

void LineStore::Offer(const Probe& probe) {
    Index& part = PartFor(probe.hash);
    if (probe.text.empty() || part.contains(probe)) {
        ++removedCount_;
        return;
    }
    const std::size_t outsideBefore = outside_.size();
    const std::size_t copiesBefore = copies_.size();
    const std::uint64_t where = Place(probe.text, probe.whole);
    try {
        entries_.push_back(Entry{where, std::min<std::uint64_t>(probe.text.size(), kLongSize)});
        part.insert(Indexed{Tag(probe.hash), where});
    } catch (...) {
        // Out of memory: the store is left as it was.
        if (!entries_.empty() && entries_.back().where == where) entries_.pop_back();
        outside_.resize(outsideBefore);
        copies_.resize(copiesBefore);
        throw;
    }
    storedBytes_ += probe.text.size();
    yielder_->Yield();
}

LineStore::Piece LineStore::PieceAt(std::uint64_t offset, std::uint64_t size) const {
    return {offset, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)),
            HashOf({text_.view().data() + offset, size})};
}

LineStore::Probe LineStore::ProbeOf(const Piece& piece) const {
    const std::size_t size = piece.size == UINT32_MAX ? WholeSizeAt(piece.offset) : piece.size;
    return {{text_.view().data() + piece.offset, size}, piece.hash, true};
}

void LineStore::SortOut(std::span<const Piece> pieces, unsigned owner, unsigned owners,
                        std::vector<std::uint8_t>& isNew) {
    std::size_t next = 0;
    LookUp(
        [&](Probe& probe, std::size_t& tag) {
            while (next < pieces.size() && OwnerOf(pieces[next], owners) != owner) ++next;
            if (next == pieces.size()) return false;
            probe = ProbeOf(pieces[next]);
            tag = next++;
            return true;
        },
        [&](const Probe& probe, std::size_t tag, bool repeated) {
            if (!repeated) {
                // The piece's place is known, so entering it allocates
                // nothing that could fail half way.
                repeated = true;
                PartFor(probe.hash).lazy_emplace(probe, [&](const auto& construct) {
                    construct(Indexed{Tag(probe.hash), pieces[tag].offset});
                    repeated = false;
                });
            }
            isNew.push_back(repeated ? 0 : 1);
        });
}

void LineStore::Enter(const Piece& piece) {
    const std::size_t size = piece.size == UINT32_MAX ? WholeSizeAt(piece.offset) : piece.size;
    entries_.push_back(Entry{piece.offset, std::min<std::uint64_t>(size, kLongSize)});
    storedBytes_ += size;
}

LineStore::Probe LineStore::MakeProbe(std::string_view text) const {
    return {text, HashOf(text), FindLineEnd(text, 0, lineEnd_) == std::string_view::npos};
}

// Where `item` will be kept: by its place in text_ when it is a whole piece
// there, otherwise in outside_ (with a copy owned by the store when it lies
// elsewhere).
std::uint64_t LineStore::Place(std::string_view item, bool whole) {
    const std::string_view owned = text_.view();
    const std::less_equal<const char*> notAfter;
    const bool inText = !owned.empty() && notAfter(owned.data(), item.data()) &&
                        notAfter(item.data() + item.size(), owned.data() + owned.size());
    if (inText) {
        const auto offset = static_cast<std::uint64_t>(item.data() - owned.data());
        if (whole && offset < kOutsideMark && LineEndsAt(offset + item.size())) return offset;
    } else {
        item = copies_.emplace_back(item);
    }
    outside_.push_back(item);
    return kOutsideMark + (outside_.size() - 1);
}

LineStore::Stretch LineStore::KeptStretch(std::size_t first, std::size_t most) const {
    const std::string_view text = text_.view();
    const std::size_t endLength = LineEndText(lineEnd_).size();
    // Where the text in `slot` ends with its line end in text_, or 0 when it
    // does not lie there so.
    const auto endOf = [&](std::size_t slot) -> std::size_t {
        const Entry entry = entries_[slot - 1];
        if (entry.where >= kOutsideMark) return 0;
        const std::size_t end = entry.where + TextAt(entry.where, entry.size).size();
        return end == text.size() ? 0 : end + endLength;
    };
    std::size_t end = endOf(first);
    if (end == 0) return {Items(first), true, first + 1};
    const std::size_t start = entries_[first - 1].where;
    std::size_t next = first + 1;
    for (; next <= Top() && end - start < most && entries_[next - 1].where == end; ++next) {
        const std::size_t nextEnd = endOf(next);
        if (nextEnd == 0) break;
        end = nextEnd;
    }
    return {text.substr(start, end - start), false, next};
}

std::string_view LineStore::TextAt(std::uint64_t where, std::uint64_t size) const {
    if (where >= kOutsideMark) return outside_[where - kOutsideMark];
    return text_.view().substr(where, size == kLongSize ? WholeSizeAt(where) : size);
}

// The length of the piece that starts at `offset` in text_.
std::size_t LineStore::WholeSizeAt(std::uint64_t offset) const {
    const std::size_t end = FindLineEnd(text_.view(), offset, lineEnd_);
    return (end == std::string_view::npos ? text_.size() : end) - offset;
}

}  // namespace tamsel
