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

// How many lookups are fetched from memory ahead of the one being decided.
constexpr std::size_t kLookAhead = 16;

}  // namespace

LineStore::LineStore() : index_(0, IndexHash{this}, IndexEq{this}), yielder_(&noYield) {}

void LineStore::Reset(Yielder& yielder) {
    index_ = decltype(index_)(0, IndexHash{this}, IndexEq{this});
    entries_ = {};
    longSizes_ = {};
    copies_ = {};
    text_ = Text();
    removedCount_ = 0;
    yielder_ = &yielder;
}

void LineStore::AddItem(std::string_view Item) { Offer(MakeProbe(Item)); }

void LineStore::AddItems(std::span<const std::string_view> items) {
    Probe probes[kLookAhead];
    while (!items.empty()) {
        const std::size_t count = std::min(items.size(), kLookAhead);
        for (std::size_t i = 0; i < count; ++i) {
            probes[i] = MakeProbe(items[i]);
            index_.prefetch(probes[i]);
        }
        for (std::size_t i = 0; i < count; ++i) Offer(probes[i]);
        items = items.subspan(count);
    }
}

std::string_view LineStore::Items(std::size_t index) const {
    return index == 0 ? std::string_view() : TextOf(static_cast<std::uint32_t>(index));
}

void LineStore::Offer(const Probe& probe) {
    if (probe.text.empty() || index_.contains(probe)) {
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
    const std::string_view kept = Keep(probe.text);
    const auto slot = static_cast<std::uint32_t>(entries_.size() + 1);
    const bool isLong = kept.size() >= kLongSize;
    entries_.push_back({kept.data(), isLong ? kLongSize : static_cast<std::uint32_t>(kept.size()), probe.hash});
    try {
        if (isLong) longSizes_.emplace(slot, kept.size());
        index_.insert(slot);
    } catch (...) {
        entries_.pop_back();
        longSizes_.erase(slot);
        throw;
    }
}

// The text to store for `item`: the item itself when it lies in the text the
// store owns, otherwise a copy owned by the store.
std::string_view LineStore::Keep(std::string_view item) {
    const std::string_view owned = text_.view();
    const std::less_equal<const char*> notAfter;
    if (!owned.empty() && notAfter(owned.data(), item.data()) &&
        notAfter(item.data() + item.size(), owned.data() + owned.size())) {
        return item;
    }
    return copies_.emplace_back(item);
}

std::string_view LineStore::TextOf(std::uint32_t slot) const {
    const Entry& entry = entries_[slot - 1];
    return {entry.data, entry.size == kLongSize ? longSizes_.at(slot) : entry.size};
}

bool LineStore::Matches(std::uint32_t slot, const Probe& probe) const {
    const Entry& entry = entries_[slot - 1];
    if (entry.hash != probe.hash) return false;
    if (entry.size != kLongSize) {
        return entry.size == probe.text.size() && std::memcmp(entry.data, probe.text.data(), entry.size) == 0;
    }
    return TextOf(slot) == probe.text;
}

}  // namespace tamsel
