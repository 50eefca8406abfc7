// The line store: every distinct line offered during one run, in the order in
// which each was first offered, and the count of offers that repeated a line.
//
// Items holds the empty text in slot 0 and the distinct non-empty texts in
// slots 1..Top(). An empty text always equals slot 0, so it is only counted.
// Lookups go through a hash index; texts are compared byte for byte.
//
// A run hands the store its whole input (AdoptText) and offers its lines
// with the offering (offering.h), which enters them through LineOffering
// (line_offering.h); the store keeps those lines by their place in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "removal/base/line_ends.h"
#include "removal/base/run_host.h"
#include "removal/base/text.h"
#include "removal/store/stored_lines.h"

namespace tamsel {

class LineIndex;

class LineStore {
public:
    LineStore();
    ~LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    // Drops everything stored and starts afresh: Items becomes the one empty
    // slot 0 and RemovedCount 0. `yielder` gets control after each newly
    // stored text until the next reset.
    void Reset(Yielder& yielder);

    // Takes `text` along, right after a reset, with the line end that splits
    // it into lines: its lines are then stored by their place alone, without
    // a copy, and stay valid until the next reset.
    void AdoptText(Text text, LineEnd lineEnd = LineEnd::CrLf);
    // Gives that text back, for a run that goes on without the store.
    Text ReleaseText() { return lines_.Release(); }
    // The text the store took along at its last reset, and the line end
    // that splits it.
    std::string_view OwnedText() const { return lines_.AdoptedText(); }
    LineEnd OwnedLineEnd() const { return lines_.AdoptedLineEnd(); }
    // Whether the adopted text is small enough (under 128 GiB) for every
    // line of it to be kept by its place, as the offering keeps them.
    bool LinesFit() const { return OwnedText().size() < StoredLines::kOutsideMark; }

    // Offers one text: stores it at the end of Items and yields, or counts
    // it in RemovedCount when an equal text is already there. After an
    // exception from the yielder the store needs a reset before more offers.
    void AddItem(std::string_view Item);
    // The same as AddItem for each text in order, with the memory for the
    // lookups fetched ahead of time.
    void AddItems(std::span<const std::string_view> items);

    // The highest slot index of Items, which is the number of stored texts.
    std::size_t Top() const { return lines_.Count(); }
    // The text in slot `index`, 0..Top().
    std::string_view Items(std::size_t index) const { return index == 0 ? std::string_view() : lines_.At(index); }
    std::int64_t RemovedCount() const { return removedCount_; }
    // The bytes of the texts in slots 1..Top().
    std::uint64_t StoredBytes() const { return lines_.Bytes(); }

    // Kept texts from slot `first` on, each with its line end, that lie one
    // after another in the adopted text: one stretch of its bytes to write
    // at once, ending at the first line end at or past `most` bytes. A text
    // whose line end is not there (the last line of a text without a final
    // line end, or a text kept another way) comes alone, without it.
    using Stretch = StoredLines::Stretch;
    Stretch KeptStretch(std::size_t first, std::size_t most) const { return lines_.StretchFrom(first, most); }

private:
    friend class LineOffering;

    void Offer(std::string_view text, std::uint32_t hash, bool whole);

    StoredLines lines_;
    std::unique_ptr<LineIndex> index_;
    std::int64_t removedCount_ = 0;
    Yielder* yielder_;
};

}  // namespace tamsel
