/*
 * Checks how text is cut into lines and how line ends are counted, for CR LF and for LF. SplitText
 * hands each piece to a callback, and CountLineEnds counts them in one pass. LineEndCounter counts
 * a text that is fed to it in parts. A plain split built on find is what the fast split and the
 * counts are held against.
 */
#include "removal/base/line_ends.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tamsel {
namespace {

// Copies each piece that SplitText passes to the callback into an owned string, in the order the
// pieces arrive.
std::vector<std::string> Pieces(std::string_view text, LineEnd lineEnd) {
    std::vector<std::string> pieces;
    SplitText{text, lineEnd}.ForEachLine([&](std::string_view piece) { pieces.emplace_back(piece); });
    return pieces;
}

// The plainest possible split, to hold the fast one against.
std::vector<std::string> PlainPieces(const std::string& text, LineEnd lineEnd) {
    std::vector<std::string> pieces;
    // An empty text has no pieces, while a text with no line end is one piece, so a text with n
    // line ends gives n + 1 pieces, and the last of them may be empty.
    if (text.empty()) return pieces;
    const std::string end(LineEndText(lineEnd));
    std::size_t start = 0;
    // Each search starts after the end it last matched, so two ends never overlap: in "a\r\r\nb"
    // the only CR LF found is at index 2.
    for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size()) {
        pieces.push_back(text.substr(start, at - start));
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

struct SplitCase {
    std::string text;
    std::vector<std::string> crlfPieces;
};

TEST(LineEnds, SplitsOnlyAtCrLfPairs) {
    const std::vector<SplitCase> cases = {
        {"", {}},
        {"abc", {"abc"}},
        {"b\r\na\r\nb\r\n\r\nA\r\n", {"b", "a", "b", "", "A", ""}},
        {"a\nb\n", {"a\nb\n"}},
        {"a\rb", {"a\rb"}},
        {"a\r\r\nb", {"a\r", "b"}},
        {"a\n\r\nb", {"a\n", "b"}},
        {"\r\n\r\n", {"", "", ""}},
        {"\r\n", {"", ""}},
        {std::string("a\0b\r\n\xff\xfe", 7), {std::string("a\0b", 3), "\xff\xfe"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pieces(c.text, LineEnd::CrLf), c.crlfPieces) << testing::PrintToString(c.text);
        // A non-empty text has one line end fewer than it has pieces: "\r\n\r\n" gives three empty
        // pieces and two ends.
        EXPECT_EQ(CountLineEnds(c.text, LineEnd::CrLf), c.text.empty() ? 0 : std::ssize(c.crlfPieces) - 1);
    }
}

TEST(LineEnds, LfModeSplitsAtEveryLf) {
    EXPECT_EQ(Pieces("a\r\nb\nc", LineEnd::Lf), (std::vector<std::string>{"a\r", "b", "c"}));
    EXPECT_EQ(CountLineEnds("a\r\nb\nc\n", LineEnd::Lf), 3);
}

// Line ends that straddle the 64-byte blocks of the fast scan, or the parts a
// text arrives in, in random texts made of the bytes that matter.
TEST(LineEnds, AgreesWithPlainSplitAcrossBlockBoundaries) {
    // The fixed seed gives the same random texts on every run.
    std::mt19937 random(12345);
    // Using only CR, LF, NUL and one letter makes CR LF pairs, lone CRs and lone LFs all common.
    const char alphabet[] = {'\r', '\n', 'a', '\0'};
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 300, 'x');
        for (char& c : text) c = alphabet[random() % 4];
        for (const LineEnd lineEnd : {LineEnd::CrLf, LineEnd::Lf}) {
            const auto expected = PlainPieces(text, lineEnd);
            ASSERT_EQ(Pieces(text, lineEnd), expected) << testing::PrintToString(text);
            ASSERT_EQ(CountLineEnds(text, lineEnd), text.empty() ? 0 : std::ssize(expected) - 1);
            // The same text is fed in parts of 1 to 70 bytes, so a CR and its LF often land in
            // different parts, and the count must still equal the count for the whole text.
            LineEndCounter inParts(lineEnd == LineEnd::Lf ? LineEndChoice::Lf : LineEndChoice::CrLf);
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t length = 1 + random() % 70;
                inParts.Add(std::string_view(text).substr(start, length));
                start += length;
            }
            ASSERT_EQ(inParts.count(), CountLineEnds(text, lineEnd)) << testing::PrintToString(text);
        }
    }
}

// The first LF decides, even when its CR came in the part before; a text
// without any LF counts as LF, this system's line end.
TEST(LineEnds, FirstLineEndInTextDecides) {
    struct Case {
        std::vector<std::string> parts;
        LineEnd lineEnd;
        std::int64_t count;
    };
    const std::vector<Case> cases = {
        {{"a\r\nb\nc\r\n"}, LineEnd::CrLf, 2}, {{"a\nb\r\nc\n"}, LineEnd::Lf, 3},
        {{"a\r", "\nb\n"}, LineEnd::CrLf, 1},  {{"a\r", "b\n", "\r\n"}, LineEnd::Lf, 2},
        {{"abc", "\r"}, LineEnd::Lf, 0},       {{""}, LineEnd::Lf, 0},
        {{"\n\r\n"}, LineEnd::Lf, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.parts));
        // For the parts "a\r", "b\n", "\r\n", the first LF follows a b, so LF is chosen and both
        // LFs count, which gives 2.
        LineEndCounter counter(LineEndChoice::FirstInText);
        for (const std::string& part : c.parts) counter.Add(part);
        EXPECT_EQ(counter.lineEnd(), c.lineEnd);
        EXPECT_EQ(counter.count(), c.count);
    }
}

}  // namespace
}  // namespace tamsel
