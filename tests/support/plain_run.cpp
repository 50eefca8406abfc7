/*
 * Computes a plain reference result for a removal run from string searches and standard
 * containers. Split cuts the input at its line end, and Key reduces each line to the part that
 * decides whether two lines are the same. PlainRun groups the lines by key, keeps one line per
 * group, and builds the output bytes, the removed bytes and three counts. In append mode,
 * KeysOfExisting first collects the keys already present in the output, so those lines are not
 * written again. Character boundaries and case folding come from utf8proc.
 */
#include "tests/support/plain_run.h"

#include <utf8proc.h>

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace tamsel::testing {

namespace {

struct Line {
    // bytes excludes the line end; end is the separator that followed it, and it is empty only for
    // the last piece.
    std::string bytes;
    std::string end;
};

// FirstInText as the text's first LF decides it: CR LF, or else LF.
LineEndChoice Decided(const std::string& text, LineEndChoice choice) {
    if (choice != LineEndChoice::FirstInText) return choice;
    const std::size_t lf = text.find('\n');
    // Example: "a\nb\r\n" has its first LF at index 1 after 'a', so it is LF.
    return lf != std::string::npos && lf > 0 && text[lf - 1] == '\r' ? LineEndChoice::CrLf : LineEndChoice::Lf;
}

std::vector<Line> Split(const std::string& text, LineEndChoice choice) {
    std::vector<Line> lines;
    // Empty text has no lines; otherwise there is one more piece than separators, so "a\r\n" gives
    // "a" and an empty last piece.
    if (text.empty()) return lines;
    choice = Decided(text, choice);
    const std::string separator = choice == LineEndChoice::CrLf  ? "\r\n"
                                  : choice == LineEndChoice::Nul ? std::string(1, '\0')
                                                                 : "\n";
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(separator, start)) != std::string::npos;
         start = found + separator.size()) {
        Line line{text.substr(start, found - start), separator};
        // LfOrCrLf splits at LF and moves a preceding CR into the end, so "a\r\nb\n" gives "a"
        // ending in CR LF and "b" ending in LF.
        if (choice == LineEndChoice::LfOrCrLf && !line.bytes.empty() && line.bytes.back() == '\r') {
            line.bytes.pop_back();
            line.end = "\r\n";
        }
        lines.push_back(line);
    }
    lines.push_back({text.substr(start), ""});
    return lines;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The bytes of the characters of `text`: a valid UTF-8 sequence, or a byte.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> characters;
    for (std::size_t at = 0; at < text.size();) {
        utf8proc_int32_t codepoint;
        const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
        const utf8proc_ssize_t length =
            utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at), &codepoint);
        // An invalid or truncated sequence gives a non-positive length and is taken as one byte,
        // so the walk always advances.
        const std::size_t taken = length > 0 ? static_cast<std::size_t>(length) : 1;
        characters.push_back(text.substr(at, taken));
        at += taken;
    }
    return characters;
}

std::string Folded(const std::string& character) {
    utf8proc_int32_t codepoint;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(character.data());
    // A lone invalid byte is returned unfolded; utf8proc_map allocates its result with malloc,
    // which is why it is freed below.
    if (utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(character.size()), &codepoint) <= 0) return character;
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(bytes, static_cast<utf8proc_ssize_t>(character.size()), &mapped, UTF8PROC_CASEFOLD);
    if (length < 0) return character;
    std::string folded(reinterpret_cast<char*>(mapped), static_cast<std::size_t>(length));
    std::free(mapped);
    return folded;
}

// The steps run in order: trim, skip fields, skip characters, cap characters, then fold case. One
// skipped field drops leading blanks and then a run of non-blanks, so "  x  y z" becomes "  y z";
// skipping and capping count characters, not bytes.
std::string Key(std::string line, const LineRule& rule) {
    if (rule.trim) {
        while (!line.empty() && Blank(line.front())) line.erase(0, 1);
        while (!line.empty() && Blank(line.back())) line.pop_back();
    }
    for (std::uint64_t field = 0; field < rule.skipFields; ++field) {
        while (!line.empty() && Blank(line.front())) line.erase(0, 1);
        while (!line.empty() && !Blank(line.front())) line.erase(0, 1);
    }
    std::vector<std::string> characters = Characters(line);
    characters.erase(characters.begin(), characters.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                                                  rule.skipChars, characters.size())));
    if (rule.checkChars && *rule.checkChars < characters.size()) characters.resize(*rule.checkChars);
    std::string key;
    for (const std::string& character : characters) key += rule.ignoreCase ? Folded(character) : character;
    return key;
}

std::string CountPrefix(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Right-aligned in seven columns plus a space: a count of 3 gives six spaces, "3" and a space,
    // and seven or more digits get no padding.
    return std::string(digits.size() < 7 ? 7 - digits.size() : 0, ' ') + digits + " ";
}

// The first line end of `lines`, or, when they have none, the one `choice`
// splits at (LF for the choices that decide it).
std::string FirstEnd(const std::vector<Line>& lines, LineEndChoice choice) {
    for (const Line& line : lines) {
        if (!line.end.empty()) return line.end;
    }
    // LfOrCrLf and FirstInText both fall back to LF here.
    return choice == LineEndChoice::CrLf ? "\r\n" : choice == LineEndChoice::Nul ? std::string(1, '\0') : "\n";
}

// The keys of what an output appended to holds, split at its own first line
// end (the input's when it has none), and the line end to add before what
// is appended when its last line has none.
std::set<std::string> KeysOfExisting(const std::string& existing, const std::string& input, const RunOptions& options,
                                     std::string& ending) {
    const LineEndChoice choice =
        existing.find('\n') != std::string::npos ? Decided(existing, options.lineEnd) : Decided(input, options.lineEnd);
    std::set<std::string> keys;
    const std::vector<Line> lines = Split(existing, choice);
    for (const Line& line : lines) {
        if (!line.bytes.empty()) keys.insert(Key(line.bytes, options.rule));
    }
    // The ending is set only when the existing output's last line has no end, so appended lines do
    // not join onto it.
    if (!lines.empty() && !lines.back().bytes.empty()) ending = FirstEnd(lines, choice);
    return keys;
}

}  // namespace

PlainResult PlainRun(const std::string& input, const RunOptions& options, const std::string& existing) {
    std::string ending;
    const std::set<std::string> met =
        options.append ? KeysOfExisting(existing, input, options, ending) : std::set<std::string>{};
    const std::vector<Line> lines = Split(input, options.lineEnd);
    // This end is given to the last line, which has none, so every written line ends.
    const std::string firstEnd = FirstEnd(lines, options.lineEnd);
    struct Group {
        std::size_t first, last, count = 0;
    };
    std::map<std::string, Group> groups;
    std::vector<std::string> keys(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Empty lines get no key and join no group.
        if (lines[i].bytes.empty()) continue;
        keys[i] = Key(lines[i].bytes, options.rule);
        // try_emplace records the first index only once, while the last index and the count are
        // updated on every occurrence.
        auto [group, added] = groups.try_emplace(keys[i], Group{i, i});
        group->second.last = i;
        ++group->second.count;
    }
    PlainResult result;
    std::int64_t written = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const std::string piece = line.bytes + (line.end.empty() ? firstEnd : line.end);
        if (line.bytes.empty()) {
            // Empty lines are written only with keepEmpty and only when they have an end, and they
            // never go to the removed bytes.
            if (options.keepEmpty && !line.end.empty()) {
                result.output += line.end;
                ++written;
            }
            continue;
        }
        const Group& group = groups.at(keys[i]);
        // Example: for lines "a", "b", "a" with Keep::Last, the first "a" is removed and "b" and
        // the last "a" are written; with Only::Repeated, "b" is dropped as well.
        const bool wanted = options.selection.only == Only::All ||
                            (options.selection.only == Only::Repeated ? group.count > 1 : group.count == 1);
        const std::size_t chosen = options.selection.keep == Keep::First ? group.first : group.last;
        // A key that already appears in the existing output is removed even when it is chosen.
        if (wanted && chosen == i && !met.contains(keys[i])) {
            if (options.selection.counts) result.output += CountPrefix(group.count);
            result.output += piece;
            ++written;
        } else {
            result.removed += piece;
        }
    }
    const auto total = static_cast<std::int64_t>(lines.size());
    // For "a\r\na\r\n", the pieces are "a", "a" and "": total 3 gives loaded 2, written 1 and
    // removed 2, since unwritten empty pieces count as removed.
    result.counts = {total - 1, written, total - written};
    // The joining ending goes between old and new output only if something was written.
    if (options.append) result.output = existing + (written > 0 ? ending : "") + result.output;
    return result;
}

}  // namespace tamsel::testing
