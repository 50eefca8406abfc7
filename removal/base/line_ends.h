// Finding line ends in a text: CR LF pairs (the default), lone LFs, either
// of the two, NULs, or whichever of CR LF and LF the text's first line end is.
//
// Lines are the texts between line ends. A text with k line ends has k + 1
// lines (the last one empty when the text ends with a line end); the empty
// text has none. A CR or LF that is not part of a line end is an ordinary
// byte.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamsel {

// LfOrCrLf ends a line at an LF, with the CR before it if there is one, so
// that a CR LF line and an LF line of the same bytes are the same line; Nul
// ends records at NUL bytes, CR and LF being ordinary bytes.
enum class LineEnd { CrLf, Lf, LfOrCrLf, Nul };

// The line end a run splits at: one of those, or the text's first line end
// (CR LF when the first LF follows a CR; LF otherwise, also when there is no
// LF at all).
enum class LineEndChoice { CrLf, Lf, FirstInText, LfOrCrLf, Nul };

// The bytes that end a line: for LfOrCrLf the LF, which every line end of it
// holds.
constexpr std::string_view LineEndText(LineEnd lineEnd) {
    switch (lineEnd) {
        case LineEnd::CrLf:
            return {"\r\n", 2};
        case LineEnd::Nul:
            return {"\0", 1};
        default:
            return {"\n", 1};
    }
}

namespace detail {

// Bit i is set when byte i of the 64-byte block at `p` equals `c`.
inline std::uint64_t ByteMask64(const char* p, char c) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, needle)));
        mask |= static_cast<std::uint64_t>(bits) << (16 * i);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(p[i] == c) << i;
    return mask;
#endif
}

// Scans 64 bytes at a time and calls onEnd(position of the line end's last
// byte, the LF or NUL) for every line end, in order.
template <class OnEnd>
void ScanLineEnds(std::string_view text, LineEnd lineEnd, OnEnd&& onEnd) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    const bool crlf = lineEnd == LineEnd::CrLf;
    const char last = lineEnd == LineEnd::Nul ? '\0' : '\n';
    std::uint64_t crCarry = 0;  // whether the byte before the block is a CR
    std::size_t base = 0;
    for (; base + 64 <= size; base += 64) {
        std::uint64_t ends = ByteMask64(data + base, last);
        if (crlf && ends != 0) {
            const std::uint64_t crs = ByteMask64(data + base, '\r');
            ends &= (crs << 1) | crCarry;
            crCarry = crs >> 63;
        } else if (crlf) {
            crCarry = data[base + 63] == '\r';
        }
        while (ends != 0) {
            onEnd(base + static_cast<std::size_t>(std::countr_zero(ends)));
            ends &= ends - 1;
        }
    }
    for (std::size_t i = base; i < size; ++i) {
        if (data[i] == last && (!crlf || (i > 0 && data[i - 1] == '\r'))) onEnd(i);
    }
}

}  // namespace detail

// The number of line ends in `text`.
inline std::int64_t CountLineEnds(std::string_view text, LineEnd lineEnd) {
    std::int64_t count = 0;
    detail::ScanLineEnds(text, lineEnd, [&count](std::size_t) { ++count; });
    return count;
}

// Counts the line ends of a text that arrives a part at a time; a CR LF may
// straddle two parts. Under LineEndChoice::FirstInText the first LF decides.
class LineEndCounter {
public:
    explicit LineEndCounter(LineEndChoice choice)
        : decided_(choice != LineEndChoice::FirstInText), lineEnd_(Named(choice)) {}

    // Counts `part`, the bytes that follow those given so far.
    void Add(std::string_view part) {
        if (part.empty()) return;
        if (!decided_) Decide(part);
        if (decided_) count_ += CountLineEnds(part, lineEnd_) + (crBefore_ && part.front() == '\n');
        crBefore_ = (!decided_ || lineEnd_ == LineEnd::CrLf) && part.back() == '\r';
    }
    std::int64_t count() const { return count_; }
    // The line end counted; LF while no LF has been seen.
    LineEnd lineEnd() const { return lineEnd_; }

private:
    static LineEnd Named(LineEndChoice choice) {
        switch (choice) {
            case LineEndChoice::CrLf:
                return LineEnd::CrLf;
            case LineEndChoice::LfOrCrLf:
                return LineEnd::LfOrCrLf;
            case LineEndChoice::Nul:
                return LineEnd::Nul;
            default:
                return LineEnd::Lf;
        }
    }

    void Decide(std::string_view part) {
        const std::size_t lf = part.find('\n');
        if (lf == std::string_view::npos) return;
        const bool afterCr = lf > 0 ? part[lf - 1] == '\r' : crBefore_;
        lineEnd_ = afterCr ? LineEnd::CrLf : LineEnd::Lf;
        decided_ = true;
    }

    bool decided_;
    LineEnd lineEnd_;
    std::int64_t count_ = 0;
    bool crBefore_ = false;  // whether the last byte so far is a CR that may start a line end
};

// The line end `text` is split at under `choice`, decided as LineEndCounter
// decides it, from the text up to its first LF alone.
inline LineEnd ChosenLineEnd(std::string_view text, LineEndChoice choice) {
    const std::size_t lf = text.find('\n');
    LineEndCounter counter(choice);
    counter.Add(text.substr(0, lf == std::string_view::npos ? 0 : lf + 1));
    return counter.lineEnd();
}

// A text and the line end it is split at.
struct SplitText {
    std::string_view text;
    LineEnd lineEnd;

    // Calls onLine(std::string_view) for every line, in order.
    template <class OnLine>
    void ForEachLine(OnLine&& onLine) const {
        ForEachLineIn(0, text.size(), [&](std::size_t offset, std::size_t size) { onLine(text.substr(offset, size)); });
    }
    // Calls onLine(offset, size) for each line that starts in [from, to),
    // both places where lines start (LineStartFrom), in order.
    template <class OnLine>
    void ForEachLineIn(std::size_t from, std::size_t to, OnLine&& onLine) const {
        ForEachLineAndEndIn(from, to, [&](std::size_t offset, std::size_t size, std::size_t) { onLine(offset, size); });
    }
    // Calls onLine(std::string_view line, std::string_view end) for every
    // line and its line end (empty for the last), in order.
    template <class OnLine>
    void ForEachLineAndEnd(OnLine&& onLine) const {
        ForEachLineAndEndIn(0, text.size(), [&](std::size_t offset, std::size_t size, std::size_t endSize) {
            onLine(text.substr(offset, size), text.substr(offset + size, endSize));
        });
    }
    // Calls onLine(offset, size, line end's size) for each line that starts
    // in [from, to), in order.
    template <class OnLine>
    void ForEachLineAndEndIn(std::size_t from, std::size_t to, OnLine&& onLine) const {
        if (from >= to) return;
        const std::size_t endLength = LineEndText(lineEnd).size();
        std::size_t start = from;
        detail::ScanLineEnds(text.substr(from, to - from), lineEnd, [&](std::size_t end) {
            const std::size_t last = from + end;  // the LF or NUL
            const std::size_t length =
                lineEnd == LineEnd::LfOrCrLf && last > start && text[last - 1] == '\r' ? 2 : endLength;
            onLine(start, last + 1 - length - start, length);
            start = last + 1;
        });
        if (to == text.size()) onLine(start, to - start, 0);  // the last line has no line end
    }
    // The first place at or after `from` where a line starts (just past a
    // line end, or at 0), or the end of the text: where to cut the text into
    // stretches of whole lines.
    std::size_t LineStartFrom(std::size_t from) const {
        if (from == 0) return 0;
        if (from >= text.size()) return text.size();
        const std::string_view end = LineEndText(lineEnd);
        const std::size_t found = text.find(end, from - std::min(from, end.size()));
        return found == std::string_view::npos ? text.size() : found + end.size();
    }
    // The first line end of the text, which a last line without one is
    // written with; the line end it is split at when it has none.
    std::string_view FirstLineEnd() const {
        const std::string_view end = LineEndText(lineEnd);
        const std::size_t found = text.find(end);
        if (found == std::string_view::npos) return end;
        if (lineEnd == LineEnd::LfOrCrLf && found > 0 && text[found - 1] == '\r') return text.substr(found - 1, 2);
        return text.substr(found, end.size());
    }
    std::int64_t CountLineEnds() const { return tamsel::CountLineEnds(text, lineEnd); }
};

}  // namespace tamsel
