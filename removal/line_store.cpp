#include "removal/line_store.h"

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

}  // namespace

LineStore::LineStore() : yielder_(&noYield) { ClearIndex(); }

void LineStore::Reset(Yielder& yielder) {
    ClearIndex();
    entries_ = {};
    outside_ = {};
    copies_ = {};
    text_ = Text();
    removedCount_ = 0;
    storedBytes_ = 0;
    yielder_ = &yielder;
}

void LineStore::ClearIndex() {
    for (Index& part : index_) part = Index(0, IndexHash{}, IndexEq{this});
}

void LineStore::AddItem(std::string_view Item) { Offer(MakeProbe(Item)); }

// A repeated text costs three dependent trips to memory: the index, its
// entry, its stored text. The texts pass through those stages in groups, a
// stage a step, with the next groups a stage behind: each trip is fetched a
// few groups ahead of its use, so the trips overlap instead of following one
// another. A candidate found ahead of time may be stale (a text stored since,
// or another text with the same hash); anything not confirmed equal is offered
// in full.
void LineStore::AddItems(std::span<const std::string_view> items) {
    struct Group {
        std::size_t count = 0;
        Probe probes[kLookAhead];
        std::uint32_t candidates[kLookAhead];
        std::string_view candidateTexts[kLookAhead];
    };
    constexpr std::size_t kStages = 4;
    Group groups[kStages];
    const std::size_t groupCount = (items.size() + kLookAhead - 1) / kLookAhead;
    const auto stage = [&](std::size_t step, std::size_t behind) -> Group* {
        if (step < behind || step - behind >= groupCount) return nullptr;
        return &groups[(step - behind) % kStages];
    };
    for (std::size_t step = 0; step < groupCount + kStages - 1; ++step) {
        if (Group* group = stage(step, 0)) {
            const auto texts = items.subspan(step * kLookAhead, std::min(kLookAhead, items.size() - step * kLookAhead));
            group->count = texts.size();
            for (std::size_t i = 0; i < group->count; ++i) {
                group->probes[i] = MakeProbe(texts[i]);
                PartFor(group->probes[i].hash).prefetch(group->probes[i]);
            }
        }
        if (Group* group = stage(step, 1)) {
            for (std::size_t i = 0; i < group->count; ++i) {
                group->candidates[i] = CandidateSlot(group->probes[i]);
                if (group->candidates[i] != 0) __builtin_prefetch(&entries_[group->candidates[i] - 1]);
            }
        }
        if (Group* group = stage(step, 2)) {
            for (std::size_t i = 0; i < group->count; ++i) {
                if (group->candidates[i] == 0) continue;
                group->candidateTexts[i] = TextOf(group->candidates[i]);
                __builtin_prefetch(group->candidateTexts[i].data());
            }
        }
        if (Group* group = stage(step, 3)) {
            for (std::size_t i = 0; i < group->count; ++i) {
                if (group->candidates[i] != 0 && SameText(group->candidateTexts[i], group->probes[i].text)) {
                    ++removedCount_;
                } else {
                    Offer(group->probes[i]);
                }
            }
        }
    }
}

// The slot of a stored text with the same hash as `probe`, or 0.
std::uint32_t LineStore::CandidateSlot(const Probe& probe) const {
    if (probe.text.empty()) return 0;
    const Index& part = PartFor(probe.hash);
    const auto found = part.find(HashOnly{probe.hash});
    return found == part.end() ? 0 : found->slot;
}

std::string_view LineStore::Items(std::size_t index) const {
    return index == 0 ? std::string_view() : TextOf(static_cast<std::uint32_t>(index));
}

void LineStore::Offer(const Probe& probe) {
    if (probe.text.empty() || PartFor(probe.hash).contains(probe)) {
        ++removedCount_;
        return;
    }
    Store(probe);
    yielder_->Yield();
}

// Appends the text as the new top slot. On failure (memory) the store is
// left as it was.
void LineStore::Store(const Probe& probe) {
    // Slot numbers are 32-bit; running out of them is running out of room.
    if (entries_.size() >= UINT32_MAX - 1) throw std::bad_alloc();
    const auto slot = static_cast<std::uint32_t>(entries_.size() + 1);
    try {
        entries_.push_back(Place(probe.text, slot));
        PartFor(probe.hash).insert({slot, probe.hash});
    } catch (...) {
        if (entries_.size() == slot) entries_.pop_back();
        outside_.erase(slot);
        throw;
    }
    storedBytes_ += probe.text.size();
}

// The entry for `item` as slot `slot`: its place in the text the store owns,
// or, for a text that lies elsewhere or does not fit an entry, a mark that
// sends lookups to outside_ (with a copy owned by the store when needed).
LineStore::Entry LineStore::Place(std::string_view item, std::uint32_t slot) {
    const std::string_view owned = text_.view();
    const std::less_equal<const char*> notAfter;
    if (!owned.empty() && notAfter(owned.data(), item.data()) &&
        notAfter(item.data() + item.size(), owned.data() + owned.size())) {
        const auto offset = static_cast<std::uint64_t>(item.data() - owned.data());
        if (offset < kOffsetLimit && item.size() < kOutside) return {offset, item.size()};
    } else {
        item = copies_.emplace_back(item);
    }
    outside_.emplace(slot, item);
    return {0, kOutside};
}

std::string_view LineStore::TextOf(std::uint32_t slot) const {
    const Entry entry = entries_[slot - 1];
    if (entry.size == kOutside) return outside_.find(slot)->second;
    return {text_.view().data() + entry.offset, entry.size};
}

bool LineStore::Matches(const Indexed& indexed, const Probe& probe) const {
    return indexed.hash == probe.hash && SameText(TextOf(indexed.slot), probe.text);
}

}  // namespace tamsel
