#include "removal/line_store.h"

#include <functional>
#include <new>

namespace tamsel {

namespace {

class NoYield final : public Yielder {
public:
    void Yield() override {}
};
NoYield noYield;

// How many lookups are fetched from memory ahead of the one being decided.
constexpr std::size_t kLookAhead = 16;

}  // namespace

LineStore::LineStore() : yielder_(&noYield) { ClearIndex(); }

void LineStore::Reset(Yielder& yielder) {
    ClearIndex();
    entries_ = {};
    outside_ = {};
    copies_ = {};
    text_ = Text();
    removedCount_ = 0;
    yielder_ = &yielder;
}

void LineStore::ClearIndex() {
    for (Index& part : index_) part = Index(0, IndexHash{}, IndexEq{this});
}

void LineStore::AddItem(std::string_view Item) { Offer(MakeProbe(Item)); }

// A repeated text costs three dependent trips to memory: the index, its
// entry, its stored text. Each stage here runs over a batch of texts, so the
// trips of one stage overlap instead of following one another.
void LineStore::AddItems(std::span<const std::string_view> items) {
    Probe probes[kLookAhead];
    std::uint32_t candidates[kLookAhead];
    std::string_view candidateTexts[kLookAhead];
    while (!items.empty()) {
        const std::size_t count = std::min(items.size(), kLookAhead);
        for (std::size_t i = 0; i < count; ++i) {
            probes[i] = MakeProbe(items[i]);
            PartFor(probes[i].hash).prefetch(probes[i]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            candidates[i] = CandidateSlot(probes[i]);
            if (candidates[i] != 0) __builtin_prefetch(&entries_[candidates[i] - 1]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (candidates[i] == 0) continue;
            candidateTexts[i] = TextOf(candidates[i]);
            __builtin_prefetch(candidateTexts[i].data());
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (candidates[i] != 0 && candidateTexts[i] == probes[i].text) {
                ++removedCount_;
            } else {
                Offer(probes[i]);  // new, stored earlier in this batch, or a hash shared by another text
            }
        }
        items = items.subspan(count);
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
    return indexed.hash == probe.hash && TextOf(indexed.slot) == probe.text;
}

}  // namespace tamsel
