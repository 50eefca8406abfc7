// Differential fuzzing of a whole removal run: arbitrary bytes go through the
// real run (files, split, store, counts, output) and everything it produces
// is compared with a deliberately plain reference written here, which shares
// no code with the engine.
//
// Input layout: the first byte chooses the line end (bit 1: the text's first
// line end decides; otherwise bit 0: LF instead of CR LF) and how the lines
// are offered (bit 2: on two threads; bits 3 to 7: blocks of that many bytes,
// so that small inputs cross many block boundaries, or when 0 the run's own
// choice, and then bit 2 gives the run a memory budget so small that it finds
// the kept lines with temporary files). The second byte, when not 0, picks a
// mode (bits 0 and 1: lines end at LF or CR LF alike, or at NUL, or, when
// both are set, the first half of the text is an output appended to and the
// rest the input, bits 2 to 5 then unused; bit 2: the last occurrence; bits
// 3 and 4: only repeated or only unique lines; bit 5: counts; bit 6: empty
// lines kept; bit 7: a third byte gives what makes two
// lines the same: bit 0 trim, bit 1 ignore case, bits 2-3 fields, 4-5
// characters skipped, 6-7 characters checked), held against the plain run of
// tests/support, with the removed lines, in memory or past it. The remaining
// bytes are the input file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "removal/base/line_ends.h"
#include "removal/base/removal_error.h"
#include "removal/run/removal_run.h"
#include "removal/store/line_store.h"
#include "tests/support/files.h"
#include "tests/support/plain_run.h"
#include "tests/support/recording_host.h"

namespace {

using tamsel::LineEnd;
using tamsel::LineEndChoice;
using tamsel::LineStore;
using tamsel::testing::ReadFile;
using tamsel::testing::RecordingHost;
using tamsel::testing::TempDir;
using tamsel::testing::WriteFile;

struct Expected {
    std::vector<std::string> pieces;
    std::vector<std::string> kept;
    std::int64_t loaded = -1;
    std::int64_t removed = 0;
    std::string output;
};

// The obvious way: find each separator with std::string::find, remember seen
// lines in a std::set.
Expected Reference(const std::string& text, const std::string& separator) {
    Expected expected;
    if (!text.empty()) {
        std::size_t start = 0;
        for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;
             start = end + separator.size()) {
            expected.pieces.push_back(text.substr(start, end - start));
        }
        expected.pieces.push_back(text.substr(start));
        expected.loaded = static_cast<std::int64_t>(expected.pieces.size()) - 1;
    }
    std::set<std::string> seen;
    for (const std::string& piece : expected.pieces) {
        if (piece.empty() || !seen.insert(piece).second) {
            ++expected.removed;
        } else {
            expected.kept.push_back(piece);
            expected.output += piece + separator;
        }
    }
    return expected;
}

// CR LF when the first LF follows a CR; LF otherwise, also when there is none.
LineEnd FirstLineEnd(const std::string& text) {
    const std::size_t lf = text.find('\n');
    return lf != std::string::npos && lf > 0 && text[lf - 1] == '\r' ? LineEnd::CrLf : LineEnd::Lf;
}

[[noreturn]] void Differ(const char* what) {
    std::fprintf(stderr, "difference: %s\n", what);
    std::abort();
}

void Check(bool same, const char* what) {
    if (!same) Differ(what);
}

void CheckStore(const LineStore& store, const Expected& expected, const char* which) {
    Check(store.Top() == expected.kept.size(), which);
    Check(store.Items(0).empty(), which);
    for (std::size_t slot = 1; slot <= store.Top(); ++slot) Check(store.Items(slot) == expected.kept[slot - 1], which);
    Check(store.RemovedCount() == expected.removed, which);
}

std::vector<std::string> EnginePieces(const std::string& text, LineEnd lineEnd) {
    std::vector<std::string> pieces;
    tamsel::SplitText{text, lineEnd}.ForEachLine([&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    return pieces;
}

std::vector<std::string> ExpectedCalls(const Expected& expected) {
    const std::string loaded = std::to_string(expected.loaded);
    std::vector<std::string> calls = {"input", "loaded " + loaded};
    calls.insert(calls.end(), expected.kept.size(), "yield");
    calls.push_back("counted " + loaded + " " + std::to_string(expected.kept.size()) + " " +
                    std::to_string(expected.removed));
    calls.push_back("output");
    return calls;
}

// Enough for a few kept lines in memory; past them, temporary files.
constexpr std::uint64_t kTinyBudget = 256;

// One folder under TMPDIR for the whole session. libFuzzer ends without
// running destructors, so it stays behind: point TMPDIR at a folder of its own.
const TempDir& Folder() {
    static const TempDir folder;
    return folder;
}

}  // namespace

// The mode the second (and third) byte picks, on top of `options`.
tamsel::RunOptions WithMode(tamsel::RunOptions options, std::uint8_t mode, std::uint8_t rule) {
    using namespace tamsel;
    if ((mode & 3) == 1) options.lineEnd = LineEndChoice::LfOrCrLf;
    if ((mode & 3) == 2) options.lineEnd = LineEndChoice::Nul;
    options.selection.keep = (mode & 4) != 0 ? Keep::Last : Keep::First;
    const unsigned only = (mode >> 3) & 3;
    options.selection.only = only == 1 ? Only::Repeated : only == 2 ? Only::Unique : Only::All;
    options.selection.counts = (mode & 32) != 0;
    options.keepEmpty = (mode & 64) != 0;
    if ((mode & 3) == 3) {
        options.append = true;
        options.selection = {};
    }
    if ((mode & 128) != 0) {
        options.rule.trim = (rule & 1) != 0;
        options.rule.ignoreCase = (rule & 2) != 0;
        options.rule.skipFields = (rule >> 2) & 3;
        options.rule.skipChars = (rule >> 4) & 3;
        if ((rule >> 6) != 0) options.rule.checkChars = rule >> 6;
    }
    return options;
}

// A run in a mode, held against the plain run.
void CheckMode(std::string text, const tamsel::RunOptions& options) {
    const std::string input = Folder() / "in";
    const std::string output = Folder() / "out";
    const std::string removed = Folder() / "removed";
    const std::string existing = options.append ? text.substr(0, text.size() / 2) : "";
    if (options.append) {
        text.erase(0, existing.size());
        WriteFile(output, existing);
    }
    WriteFile(input, text);
    RecordingHost host(input, output);
    tamsel::RunOptions withRemoved = options;
    withRemoved.removed = removed;
    LineStore store;
    try {
        tamsel::RemoveDuplicates(store, host, withRemoved);
    } catch (const tamsel::RemovalError& error) {
        Differ(error.what());
    }
    const tamsel::testing::PlainResult plain = tamsel::testing::PlainRun(text, options, existing);
    Check(ReadFile(output) == plain.output, "output bytes in a mode");
    Check(ReadFile(removed) == plain.removed, "removed lines in a mode");
    Check(host.counts == plain.counts, "counts in a mode");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[1];
    const std::size_t skipped = mode != 0 && (mode & 128) != 0 ? 3 : 2;
    if (size < skipped) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + skipped, size - skipped);
    const bool firstDecides = (data[0] & 2) != 0;
    const LineEnd lineEnd = firstDecides ? FirstLineEnd(text) : (data[0] & 1) != 0 ? LineEnd::Lf : LineEnd::CrLf;
    const LineEndChoice choice = firstDecides             ? LineEndChoice::FirstInText
                                 : lineEnd == LineEnd::Lf ? LineEndChoice::Lf
                                                          : LineEndChoice::CrLf;
    tamsel::RunOptions options{.lineEnd = choice};
    const unsigned blockBytes = data[0] >> 3;
    const bool spill = blockBytes == 0 && (data[0] & 4) != 0;
    if (blockBytes != 0) options.offering = tamsel::OfferingPlan{(data[0] & 4) != 0 ? 2u : 1u, blockBytes};
    if (spill) options.memoryBudget = kTinyBudget;
    if (mode != 0) {
        CheckMode(text, WithMode(options, mode, skipped == 3 ? data[2] : 0));
        return 0;
    }
    const Expected expected = Reference(text, lineEnd == LineEnd::Lf ? "\n" : "\r\n");
    Check(EnginePieces(text, lineEnd) == expected.pieces, "split into pieces");

    const std::string input = Folder() / "in";
    const std::string output = Folder() / "out";
    WriteFile(input, text);
    RecordingHost host(input, output);
    host.attending = blockBytes % 2 == 1;  // half the plans as a window runs them
    LineStore store;
    try {
        tamsel::RemoveDuplicates(store, host, options);
    } catch (const tamsel::RemovalError& error) {
        Differ(error.what());
    }
    Check(host.calls == ExpectedCalls(expected), "host calls and counts");
    if (!spill) CheckStore(store, expected, "store after the run");
    Check(ReadFile(output) == expected.output, "output bytes");
    Check(ReadFile(input) == text, "input changed");

    // The same pieces offered one by one from outside the store's own text.
    struct : tamsel::Yielder {
        void Yield() override {}
    } noYield;
    LineStore copying;
    copying.Reset(noYield);
    for (const std::string& piece : expected.pieces) copying.AddItem(piece);
    CheckStore(copying, expected, "store fed piece by piece");
    return 0;
}
