// What makes two lines the same. By default every byte of a line counts; a
// rule can leave out blanks at its ends, fields and characters at its start,
// all but its first characters, and the case of its letters. Whatever the
// rule, a line is written as it was read: the key is only what is compared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsel {

struct LineRule {
    // Applied in this order:
    bool trim = false;                                       // leading and trailing spaces and tabs left out
    std::uint64_t skipFields = 0;                            // then so many fields (blanks, then non-blanks)
    std::uint64_t skipChars = 0;                             // then so many characters
    std::optional<std::uint64_t> checkChars = std::nullopt;  // then at most so many characters compared
    bool ignoreCase = false;                                 // then letters compared by Unicode case folding

    // Whether a line is its own key: every byte compared as it is.
    bool IsExact() const { return !trim && skipFields == 0 && skipChars == 0 && !checkChars && !ignoreCase; }
};

// The key of `line` under `rule`: a part of the line itself, or, when the
// case is folded, that part folded into `folded`, which it then views.
// A character is a UTF-8 sequence, or one byte where the text is not valid
// UTF-8.
std::string_view KeyOf(const LineRule& rule, std::string_view line, std::string& folded);

}  // namespace tamsel
