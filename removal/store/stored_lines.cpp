/*
 * Keeps each slot as an 8-byte Entry: a line of the adopted text by its offset there, and any
 * other text by an index into outside_ at kOutsideMark and beyond, with a copy in copies_ when it
 * lies outside the adopted text. Keep, KeepInText and DropLast push and pop these in step, so the
 * last outside_ entry goes with the last out-of-text slot.
 */
#include "removal/store/stored_lines.h"

#include <algorithm>
#include <functional>

namespace tamsel {

void StoredLines::Clear() {
    entries_ = {};
    outside_ = {};
    copies_ = {};
    text_ = Text();
    lineEnd_ = LineEnd::CrLf;
    bytes_ = 0;
}

void StoredLines::Adopt(Text text, LineEnd lineEnd) {
    text_ = std::move(text);
    lineEnd_ = lineEnd;
}

// Slots count from 1, so slot 1 is entries_[0]; `slot` must be 1..Count().
std::string_view StoredLines::At(std::size_t slot) const {
    const Entry entry = entries_[slot - 1];
    return TextAt(entry.where, entry.size);
}

std::uint64_t StoredLines::Keep(std::string_view text, bool whole) {
    const std::string_view adopted = text_.view();
    // std::less_equal orders pointers into unrelated arrays as well, where a plain <= between them
    // is unspecified.
    const std::less_equal<const char*> notAfter;
    const bool inText = !adopted.empty() && notAfter(adopted.data(), text.data()) &&
                        notAfter(text.data() + text.size(), adopted.data() + adopted.size());
    if (inText) {
        const auto offset = static_cast<std::uint64_t>(text.data() - adopted.data());
        // Kept by place only when the caller marks it whole, its offset stays below kOutsideMark
        // and a line end or the text's end follows it.
        if (whole && offset < kOutsideMark && LineEndsAt(offset + text.size())) {
            Push(offset, text.size());
            return offset;
        }
    }
    // The sizes are noted so that a throw leaves outside_ and copies_ as they were, with nothing
    // kept.
    const std::size_t outsideBefore = outside_.size();
    const std::size_t copiesBefore = copies_.size();
    try {
        // A part of the adopted text that is not a whole line is viewed where it lies; other text
        // is copied, and the deque keeps each copy in place as more are added.
        outside_.push_back(inText ? text : std::string_view(copies_.emplace_back(text)));
        Push(kOutsideMark + outsideBefore, text.size());
    } catch (...) {
        outside_.resize(outsideBefore);
        copies_.resize(copiesBefore);
        throw;
    }
    return kOutsideMark + outsideBefore;
}

// copies_ is popped only when its last copy is the text being dropped, since an outside text lying
// inside the adopted text has no copy.
void StoredLines::DropLast() {
    const Entry last = entries_.back();
    bytes_ -= TextAt(last.where, last.size).size();
    if (last.where >= kOutsideMark) {
        const std::string_view text = outside_.back();
        if (!copies_.empty() && copies_.back().data() == text.data()) copies_.pop_back();
        outside_.pop_back();
    }
    entries_.pop_back();
}

std::string_view StoredLines::TextAt(std::uint64_t where, std::uint64_t size) const {
    if (where >= kOutsideMark) return outside_[where - kOutsideMark];
    // A size of kLongSize means the stored length was cut short, so the line is measured again up
    // to its line end.
    return text_.view().substr(where, size == kLongSize ? LineSizeAt(where) : size);
}

std::size_t StoredLines::LineSizeAt(std::uint64_t offset) const {
    const std::size_t end = text_.view().find(LineEndText(lineEnd_), offset);
    // With no line end after `offset`, the line runs to the end of the text.
    return (end == std::string_view::npos ? text_.size() : end) - offset;
}

StoredLines::Stretch StoredLines::StretchFrom(std::size_t first, std::size_t most) const {
    const std::string_view text = text_.view();
    const std::size_t endLength = LineEndText(lineEnd_).size();
    // Where the text in `slot` ends with its line end in the adopted text, or
    // 0 when it does not lie there so.
    const auto endOf = [&](std::size_t slot) -> std::size_t {
        const Entry entry = entries_[slot - 1];
        if (entry.where >= kOutsideMark) return 0;
        const std::size_t end = entry.where + TextAt(entry.where, entry.size).size();
        return end == text.size() ? 0 : end + endLength;
    };
    std::size_t end = endOf(first);
    // A slot kept outside the text, or the text's last line with no line end after it, makes a
    // stretch of its own without a line end.
    if (end == 0) return {At(first), true, first + 1};
    const std::size_t start = entries_[first - 1].where;
    std::size_t next = first + 1;
    // The stretch grows while the next slot starts right after the previous line end: with CrLf,
    // slots at 0 ("ab") and 4 ("cd") of "ab\r\ncd\r\n" give bytes 0..8. `most` is checked before
    // each line is added, so the last line may carry the stretch past it.
    for (; next <= Count() && end - start < most && entries_[next - 1].where == end; ++next) {
        const std::size_t nextEnd = endOf(next);
        // A line with no line end after it is left for a stretch of its own.
        if (nextEnd == 0) break;
        end = nextEnd;
    }
    return {text.substr(start, end - start), false, next};
}

}  // namespace tamsel
