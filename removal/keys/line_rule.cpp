#include "removal/keys/line_rule.h"

#include "removal/keys/case_fold.h"

namespace tamsel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    return line;
}

// `line` past its first `fields` fields, each a run of blanks and then of
// non-blanks.
std::string_view PastFields(std::string_view line, std::uint64_t fields) {
    for (; fields > 0 && !line.empty(); --fields) {
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
        while (!line.empty() && !IsBlank(line.front())) line.remove_prefix(1);
    }
    return line;
}

// The length of the first `characters` characters of `line` (all of it when
// it has fewer).
std::size_t CharactersLength(std::string_view line, std::uint64_t characters) {
    std::size_t length = 0;
    for (; characters > 0 && length < line.size(); --characters) length += CharacterLength(line.substr(length));
    return length;
}

}  // namespace

std::string_view KeyOf(const LineRule& rule, std::string_view line, std::string& folded) {
    if (rule.trim) line = Trimmed(line);
    line = PastFields(line, rule.skipFields);
    line.remove_prefix(CharactersLength(line, rule.skipChars));
    if (rule.checkChars) line = line.substr(0, CharactersLength(line, *rule.checkChars));
    if (!rule.ignoreCase) return line;
    folded.clear();
    AppendCaseFolded(line, folded);
    return folded;
}

}  // namespace tamsel
