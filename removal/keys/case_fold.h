// Unicode case folding of UTF-8 text, for comparing lines regardless of case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel {

// The length of the character at the start of `text` (not empty): its UTF-8
// sequence when it begins with a valid one, else 1, its first byte alone.
std::size_t CharacterLength(std::string_view text);

// Appends `text` to `folded` with every character of valid UTF-8 case folded
// by Unicode's full case folding ("Ärger" and "ärger", "ΣΟΦΙΑ" and "σοφια"
// fold alike); bytes that are not valid UTF-8 are appended as they are.
void AppendCaseFolded(std::string_view text, std::string& folded);

}  // namespace tamsel
