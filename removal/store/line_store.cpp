/*
 * Stores each distinct offered text once: a hash-index lookup decides whether a text repeats one
 * already kept, and is only counted, or is new, and is kept in the lines, entered in the index,
 * then yielded for.
 */
#include "removal/store/line_store.h"

#include <vector>

#include "removal/store/line_index.h"

namespace tamsel {

namespace {

class NoYield final : public Yielder {
public:
    void Yield() override {}
};
NoYield noYield;

}  // namespace

// lines_ is declared before index_, so it exists when the index takes its reference; the no-op
// yielder lets offers made before any reset yield to nothing.
LineStore::LineStore() : index_(std::make_unique<LineIndex>(lines_)), yielder_(&noYield) {}

LineStore::~LineStore() = default;

void LineStore::Reset(Yielder& yielder) {
    index_->Clear();
    lines_.Clear();
    removedCount_ = 0;
    yielder_ = &yielder;
}

void LineStore::AdoptText(Text text, LineEnd lineEnd) { lines_.Adopt(std::move(text), lineEnd); }

void LineStore::AddItem(std::string_view Item) {
    const LineIndex::Probe probe = LineIndex::ProbeOf(Item, OwnedLineEnd());
    Offer(probe.text, probe.hash, probe.whole);
}

void LineStore::AddItems(std::span<const std::string_view> items) {
    std::vector<LineIndex::Probe> probes;
    probes.reserve(items.size());
    for (const std::string_view item : items) probes.push_back(LineIndex::ProbeOf(item, OwnedLineEnd()));
    index_->LookUp(
        probes.size(), [&](std::size_t item) { return probes[item].hash; },
        [&](std::size_t item) { return probes[item]; },
        [&](std::size_t, const LineIndex::Probe& probe, bool repeated) {
            if (repeated) {
                ++removedCount_;
            } else {
                // A text not confirmed a repeat may still be one, such as an equal text kept
                // earlier in this batch, so Offer looks it up in full.
                Offer(probe.text, probe.hash, probe.whole);
            }
        });
}

void LineStore::Offer(std::string_view text, std::uint32_t hash, bool whole) {
    const LineIndex::Probe probe{text, hash, whole};
    if (text.empty() || index_->Contains(probe)) {
        ++removedCount_;
        return;
    }
    const std::uint64_t where = lines_.Keep(text, whole);
    try {
        index_->Insert(probe, where);
    } catch (...) {
        // Out of memory: the store is left as it was.
        lines_.DropLast();
        throw;
    }
    yielder_->Yield();
}

}  // namespace tamsel
