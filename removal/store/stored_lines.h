// The lines in the store's slots 1..Top(), and where each lies: a line of the
// adopted text is kept by its place there alone, without a copy; any other
// line offered (AddItem takes any text, line ends and all) in a list of its
// own, with a copy owned here when it lies elsewhere. Part of the line store;
// nothing outside store/ uses it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "removal/base/line_ends.h"
#include "removal/base/same_text.h"
#include "removal/base/text.h"

namespace tamsel {

class StoredLines {
public:
    // Where a kept text lies: an offset in the adopted text, or, at
    // kOutsideMark and beyond, an index into the texts kept otherwise. An
    // in-text text is a whole line: it holds no line end and is followed by
    // one or by the end of the text, so its place alone tells where it ends.
    static constexpr unsigned kWhereBits = 38;
    static constexpr std::uint64_t kOutsideMark = std::uint64_t{1} << (kWhereBits - 1);

    void Clear();
    void Adopt(Text text, LineEnd lineEnd);
    Text Release() { return std::move(text_); }
    std::string_view AdoptedText() const { return text_.view(); }
    LineEnd AdoptedLineEnd() const { return lineEnd_; }

    std::size_t Count() const { return entries_.size(); }
    std::uint64_t Bytes() const { return bytes_; }
    // The text of slot `slot`, 1..Count().
    std::string_view At(std::size_t slot) const;

    // Keeps `text` in the next slot and gives where it lies, for the index:
    // by its place when it is a whole line (`whole`: it holds no line end) of
    // the adopted text, else as it is. Out of memory, throws std::bad_alloc
    // with nothing kept.
    std::uint64_t Keep(std::string_view text, bool whole);
    // Undoes the last Keep.
    void DropLast();
    // Keeps the line of the adopted text at `offset`, `size` bytes long, in
    // the next slot; only in-text places are ever kept this way, so nothing
    // but the slot is allocated.
    void KeepInText(std::uint64_t offset, std::uint64_t size) { Push(offset, size); }

    // Whether the place `where`, as Keep gave it, holds `text`: for an
    // in-text place, the same bytes followed by a line end, and `whole`.
    // Inline: a repeated line is decided here.
    bool Holds(std::uint64_t where, std::string_view text, bool whole) const {
        if (where >= kOutsideMark) return SameText(outside_[where - kOutsideMark], text);
        return whole && where + text.size() <= text_.size() &&
               SameBytes(text_.view().data() + where, text.data(), text.size()) && LineEndsAt(where + text.size());
    }
    // The memory to fetch ahead of Holds(where, ...), or null.
    const char* Address(std::uint64_t where) const {
        return where < kOutsideMark ? text_.view().data() + where : nullptr;
    }
    // The length of the line that starts at `offset` in the adopted text.
    std::size_t LineSizeAt(std::uint64_t offset) const;

    // Kept texts from slot `first` on, each with its line end, that lie one
    // after another in the adopted text: see LineStore::KeptStretch.
    struct Stretch {
        std::string_view bytes;
        bool lineEndMissing;
        std::size_t next;  // the slot after the stretch
    };
    Stretch StretchFrom(std::size_t first, std::size_t most) const;

private:
    static constexpr unsigned kSizeBits = 64 - kWhereBits;
    static constexpr std::uint64_t kLongSize = (std::uint64_t{1} << kSizeBits) - 1;  // or longer

    // A slot in 8 bytes: where its text lies and its length, cut short for a
    // long text (whose line end then tells).
    struct Entry {
        std::uint64_t where : kWhereBits;
        std::uint64_t size : kSizeBits;
    };

    // Whether a line end, or the end of the adopted text, comes at `offset`.
    bool LineEndsAt(std::uint64_t offset) const {
        const std::string_view text = text_.view();
        if (offset == text.size()) return true;
        if (lineEnd_ == LineEnd::Lf) return text[offset] == '\n';
        return text[offset] == '\r' && offset + 1 < text.size() && text[offset + 1] == '\n';
    }
    std::string_view TextAt(std::uint64_t where, std::uint64_t size) const;
    void Push(std::uint64_t where, std::uint64_t size) {
        entries_.push_back(Entry{where, std::min(size, kLongSize)});
        bytes_ += size;
    }

    Text text_;
    LineEnd lineEnd_ = LineEnd::CrLf;
    std::deque<Entry> entries_;
    std::deque<std::string_view> outside_;  // texts kept other than by place
    std::deque<std::string> copies_;        // texts offered from outside text_
    std::uint64_t bytes_ = 0;
};

}  // namespace tamsel
