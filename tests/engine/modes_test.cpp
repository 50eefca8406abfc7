// The modes of a run: what makes two lines the same, which of them are
// written, how records end, and where the rest goes. Each case is checked
// against what it should give written out by hand, and every mode against a
// plain run written the obvious way, in memory and with the lines past a
// tiny memory budget, where they go to temporary files.
#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "removal/run/removal_run.h"
#include "tests/support/files.h"
#include "tests/support/folder_run.h"
#include "tests/support/plain_run.h"

namespace tamsel {
namespace {

using testing::FolderRun;
using testing::PlainRun;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Where a run finds its lines: in memory, past it at once (a budget far
// below the input), or past it part-way (a budget that holds the input and
// a few dozen groups of lines).
enum class Budget { Ample, Tiny, ForAFewGroups };

// What a run left behind: the output file, the removed file and the counts the host recorded.
struct Ran {
    std::string output;
    std::string removed;
    Counts counts;
};

// Removed lines always go to removed.txt in the run's folder; for any budget but Ample, scratch
// must point at a folder, since it is dereferenced.
Ran RunOn(const std::string& input, RunOptions options, Budget budget = Budget::Ample,
          const TempDir* scratch = nullptr) {
    FolderRun run(input);
    const std::string removed = run.dir / "removed.txt";
    options.removed = removed;
    if (budget != Budget::Ample) {
        // Tiny is 64 bytes; ForAFewGroups is the input size plus 2560 bytes, so a 4000-byte input
        // gets a budget of 6560.
        options.memoryBudget = budget == Budget::Tiny ? 64 : input.size() + 40 * 64;
        options.temporaryFolder = scratch->path();
    }
    run.Run(options);
    return {run.Output(), ReadFile(run.dir / "removed.txt"), run.host.counts};
}

// Builds options from the four mode settings alone, leaving every other field at its default.
RunOptions With(LineEndChoice lineEnd, LineRule rule = {}, Selection selection = {}, bool keepEmpty = false) {
    RunOptions options;
    options.lineEnd = lineEnd;
    options.rule = rule;
    options.selection = selection;
    options.keepEmpty = keepEmpty;
    return options;
}

struct ModeCase {
    const char* name;
    std::string input;
    RunOptions options;
    std::string output;
    std::string removed;
};

TEST(Modes, EachModeWritesWhatItSays) {
    // With one field skipped, the time stamps are ignored: 10:01 and 10:04 both compare as
    // "start", and 10:02's "Start" joins them only when case is ignored.
    const std::string log = "10:01 start\n10:02 Start\n10:03 stop\n10:04 start\n";
    // Worked examples: keeping the last occurrence keeps 10:04 and removes 10:01; with skipChars 1
    // and checkChars 2 the compared parts are "ab", "ab" and "ac"; "ä" counts as one character;
    // invalid bytes stay distinct while the ASCII letters after them are still folded; an unended
    // last line is written with a line end.
    const std::vector<ModeCase> cases = {
        {"fields skipped", log, With(LineEndChoice::Lf, {.skipFields = 1}), "10:01 start\n10:02 Start\n10:03 stop\n",
         "10:04 start\n"},
        {"fields skipped, case ignored", log, With(LineEndChoice::Lf, {.skipFields = 1, .ignoreCase = true}),
         "10:01 start\n10:03 stop\n", "10:02 Start\n10:04 start\n"},
        {"the last occurrence", log, With(LineEndChoice::Lf, {.skipFields = 1}, {.keep = Keep::Last}),
         "10:02 Start\n10:03 stop\n10:04 start\n", "10:01 start\n"},
        {"counts of the repeated ones", log,
         With(LineEndChoice::Lf, {.skipFields = 1}, {.only = Only::Repeated, .counts = true}), "      2 10:01 start\n",
         "10:02 Start\n10:03 stop\n10:04 start\n"},
        {"only unique lines", "a\nb\na\nc\n", With(LineEndChoice::Lf, {}, {.only = Only::Unique}), "b\nc\n", "a\na\n"},
        {"trimmed", " a\na \t\nb\n", With(LineEndChoice::Lf, {.trim = true}), " a\nb\n", "a \t\n"},
        {"characters skipped and checked", "xab1\nyab2\nzac3\n",
         With(LineEndChoice::Lf, {.skipChars = 1, .checkChars = 2}), "xab1\nzac3\n", "yab2\n"},
        {"a character is a UTF-8 sequence", "\xc3\xa4x1\n\xc3\xa4x2\n", With(LineEndChoice::Lf, {.checkChars = 2}),
         "\xc3\xa4x1\n", "\xc3\xa4x2\n"},
        {"Unicode case folding",
         "\xc3\x84rger\n\xc3\xa4rger\n\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91\n\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce"
         "\xb1\n",
         With(LineEndChoice::Lf, {.ignoreCase = true}), "\xc3\x84rger\n\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91\n",
         "\xc3\xa4rger\n\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1\n"},
        {"bytes that are not UTF-8 compare as they are",
         "\xff"
         "A\n\xff"
         "a\n\xfe"
         "a\n",
         With(LineEndChoice::Lf, {.ignoreCase = true}),
         "\xff"
         "A\n\xfe"
         "a\n",
         "\xff"
         "a\n"},
        {"empty lines kept where they stand", "a\n\na\n\nb\n", With(LineEndChoice::Lf, {}, {}, true), "a\n\n\nb\n",
         "a\n"},
        {"CR LF and LF lines are the same", "a\r\nb\na\nb\r\nc", With(LineEndChoice::LfOrCrLf), "a\r\nb\nc\r\n",
         "a\nb\r\n"},
        {"NUL-ended records", std::string("a\nb\0a\nb\0c", 9), With(LineEndChoice::Nul), std::string("a\nb\0c\0", 6),
         std::string("a\nb\0", 4)},
    };
    // The hand-written output and removed text pin down the result, and the counts, which no case
    // spells out, are only compared with the plain run's.
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran ran = RunOn(c.input, c.options);
        EXPECT_EQ(ran.output, c.output);
        EXPECT_EQ(ran.removed, c.removed);
        const testing::PlainResult plain = PlainRun(c.input, c.options);
        EXPECT_EQ(plain.output, c.output) << "the plain run agrees";
        EXPECT_EQ(plain.removed, c.removed) << "the plain run agrees";
        EXPECT_EQ(ran.counts, plain.counts);
    }
}

// Every combination of the modes, on lines with repeats near and far, blank
// lines, case, blanks and fields to tell apart, the same in memory and past
// it as the plain run.
TEST(Modes, EveryCombinationAgreesWithThePlainRunInMemoryAndPastIt) {
    // Each line is a prefix i % 7 and the word at (i * 7) % 12; because 7 and 12 share no factor
    // every word appears, and the same pair recurs every 84 lines, e.g. i = 0 gives "0 Apple\r\n"
    // and i = 2 gives "2  apple\n".
    std::string input;
    const std::vector<std::string> words = {"Apple", "apple",        " apple",       "apple\t", "pear",   "PEAR",
                                            "plum",  "\xc3\x84pfel", "\xc3\xa4pfel", "x y z",   "x  y z", ""};
    for (int i = 0; i < 400; ++i) {
        // Every third line ends in CR LF, so the LfOrCrLf runs meet both endings on otherwise
        // equal lines.
        input += std::to_string(i % 7) + " " + words[(i * 7) % words.size()] + (i % 3 == 0 ? "\r\n" : "\n");
    }
    const std::vector<LineRule> rules = {{},
                                         {.trim = true},
                                         {.skipFields = 1},
                                         {.skipFields = 1, .ignoreCase = true},
                                         {.skipChars = 2, .checkChars = 3},
                                         {.trim = true, .ignoreCase = true}};
    const std::vector<Selection> selections = {{},
                                               {.keep = Keep::Last},
                                               {.only = Only::Repeated, .counts = true},
                                               {.keep = Keep::Last, .only = Only::Unique},
                                               {.keep = Keep::Last, .only = Only::Repeated, .counts = true}};
    const std::vector<LineEndChoice> ends = {LineEndChoice::Lf, LineEndChoice::LfOrCrLf};
    // One scratch folder serves every run, so the check after each run shows that run removed all
    // of its temporary files.
    TempDir scratch;
    for (const LineEndChoice end : ends) {
        for (std::size_t rule = 0; rule < rules.size(); ++rule) {
            for (std::size_t selection = 0; selection < selections.size(); ++selection) {
                for (const bool keepEmpty : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "line end " << static_cast<int>(end) << ", rule " << rule << ", selection "
                                 << selection << (keepEmpty ? ", empty kept" : ""));
                    const RunOptions options = With(end, rules[rule], selections[selection], keepEmpty);
                    // The plain run does not depend on the budget, so it is computed once per
                    // combination and compared with all three budgets.
                    const testing::PlainResult plain = PlainRun(input, options);
                    for (const Budget budget : {Budget::Ample, Budget::Tiny, Budget::ForAFewGroups}) {
                        SCOPED_TRACE(budget == Budget::Ample  ? "in memory"
                                     : budget == Budget::Tiny ? "past memory at once"
                                                              : "past memory part-way");
                        const Ran ran = RunOn(input, options, budget, &scratch);
                        EXPECT_EQ(ran.output, plain.output);
                        EXPECT_EQ(ran.removed, plain.removed);
                        EXPECT_EQ(ran.counts, plain.counts);
                        EXPECT_TRUE(scratch.Names().empty());
                    }
                }
            }
        }
    }
}

// With removed set, a dry run must still leave only the input in the folder: no output file and no
// removed file.
TEST(Modes, ADryRunCountsAndWritesNothing) {
    FolderRun run("a\nb\na\n");
    RunOptions options = With(LineEndChoice::Lf, {}, {.keep = Keep::Last});
    options.dryRun = true;
    const std::string removed = run.dir / "removed.txt";
    options.removed = removed;
    run.Run(options);
    EXPECT_EQ(run.host.counts, (Counts{3, 2, 2}));
    EXPECT_EQ(run.dir.Names(), std::vector<std::string>{"in.txt"});
}

// Gives 0 when stat fails, as it does for an output not yet made.
ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A case whose existing is empty runs with no out.txt in place, so the run must create it.
struct AppendCase {
    const char* name;
    std::optional<std::string> existing;  // none: no output yet
    std::string input;
    RunOptions options;
    std::string output;
};

// The output's own lines stay as they are and only the lines it lacks
// follow, the same in memory and past it as the plain run, and the output
// stays the file it was.
TEST(Modes, AppendingAddsOnlyTheLinesTheOutputLacks) {
    // A last line without a line end gets one before new lines follow, but only when something is
    // appended; with FirstInText the output's CR LF splits its own "x" so the input's "x" matches
    // it.
    const std::vector<AppendCase> cases = {
        {"new lines after the old", "a\nb\n", "b\nc\na\nd\nc\n", With(LineEndChoice::Lf), "a\nb\nc\nd\n"},
        {"a line end first for a last line without", "a\nb", "c\n", With(LineEndChoice::Lf), "a\nb\nc\n"},
        {"nothing new leaves the output as it was", "a\nb", "b\na\n", With(LineEndChoice::Lf), "a\nb"},
        {"the output's own first line end splits it", "q\r\nx\r\n", "x\ny", With(LineEndChoice::FirstInText),
         "q\r\nx\r\ny\n"},
        {"CR LF and LF alike", "a\r\n", "a\nb\n", With(LineEndChoice::LfOrCrLf), "a\r\nb\n"},
        {"the same by case folding", "Apple\n", "APPLE\nPear\npear\n", With(LineEndChoice::Lf, {.ignoreCase = true}),
         "Apple\nPear\n"},
        {"the output's own repeats stay", "a\na\n", "a\nb\n", With(LineEndChoice::Lf), "a\na\nb\n"},
        {"empty lines kept where they stand", "a\n", "\nb\n\n", With(LineEndChoice::Lf, {}, {}, true), "a\n\nb\n\n"},
        {"a missing output is made", std::nullopt, "a\na\nb\n", With(LineEndChoice::Lf), "a\nb\n"},
    };
    TempDir scratch;
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy is reused across budgets; the budget and temporary folder are set before each
        // non-ample run, and Ample comes first, so it never sees them.
        RunOptions options = c.options;
        options.append = true;
        // The plain run is handed the existing output, or nothing when there is none, so its
        // verdict covers the output's own lines as well.
        const testing::PlainResult plain = PlainRun(c.input, options, c.existing.value_or(""));
        EXPECT_EQ(plain.output, c.output) << "the plain run agrees";
        for (const Budget budget : {Budget::Ample, Budget::Tiny, Budget::ForAFewGroups}) {
            SCOPED_TRACE(static_cast<int>(budget));
            FolderRun run(c.input);
            const std::string output = run.dir / "out.txt";
            if (c.existing) WriteFile(output, *c.existing);
            // The inode taken before the run shows afterwards that the output was written in place
            // and not replaced by a new file.
            const ino_t inode = InodeOf(output);
            if (budget != Budget::Ample) {
                options.memoryBudget = budget == Budget::Tiny ? 64 : c.input.size() + 40 * 64;
                options.temporaryFolder = scratch.path();
            }
            run.Run(options);
            EXPECT_EQ(run.Output(), c.output);
            EXPECT_EQ(run.host.counts, plain.counts);
            if (c.existing) {
                EXPECT_EQ(InodeOf(output), inode);
            }
            // Only the input and output remain in the run's folder, so no side file was left
            // beside the output.
            EXPECT_EQ(run.dir.Names(), (std::vector<std::string>{"in.txt", "out.txt"}));
            EXPECT_TRUE(scratch.Names().empty());
        }
    }
}

// An output that another run holds, or that changes while the run reads
// it, is left as it is, and the run says why.
TEST(Modes, AppendingFailsWholeWhenAnotherWriterComesFirst) {
    const std::string old = "a\nb\n";
    RunOptions options = With(LineEndChoice::Lf);
    options.append = true;
    {
        SCOPED_TRACE("another run holds the output");
        FolderRun run("c\n");
        WriteFile(run.dir / "out.txt", old);
        // A separate descriptor holds an exclusive flock on the output, standing for a second run
        // that is writing it.
        const int held = ::open((run.dir / "out.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        // The inner catch checks the exact message and rethrows so that EXPECT_THROW still sees a
        // RemovalError.
        EXPECT_THROW(
            try { run.Run(options); } catch (const RemovalError& error) {
                EXPECT_STREQ(
                    error.what(),
                    ("Cannot write output file \"" + run.dir / "out.txt" + "\": another run is writing it").c_str());
                throw;
            },
            RemovalError);
        ::close(held);
        // After the refusal the output must hold exactly the old lines.
        EXPECT_EQ(run.Output(), old);
    }
    {
        SCOPED_TRACE("the output grows while the run reads it");
        FolderRun run("c\nd\n");
        WriteFile(run.dir / "out.txt", old);
        const std::string grown = old + "written meanwhile\n";
        // Each yield rewrites the output with one more line, so the run sees it change while
        // reading; it must throw, leave the grown text untouched and leave no extra files.
        run.host.onYield = [&] { WriteFile(run.dir / "out.txt", grown); };
        EXPECT_THROW(run.Run(options), RemovalError);
        EXPECT_EQ(run.Output(), grown);
        EXPECT_EQ(run.dir.Names(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

}  // namespace
}  // namespace tamsel
