// The three result lines, in the words both front ends show.
#include "removal/base/counts.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tamsel {
namespace {

struct LinesCase {
    Counts counts;
    std::array<std::string, 3> lines;
};

TEST(ResultLines, PlainDecimalInTheWindowsWords) {
    // Numbers print as plain decimals. -1 keeps its sign, and 4999999999, beyond 32 bits, is
    // written whole with no separators.
    const std::vector<LinesCase> cases = {
        {{5, 3, 3}, {"Loaded 5 lines.", "Remaining lines: 3", "Removed: 3"}},
        {{-1, 0, 0}, {"Loaded -1 lines.", "Remaining lines: 0", "Removed: 0"}},
        {{4999999999, 1234567, 3765432433},
         {"Loaded 4999999999 lines.", "Remaining lines: 1234567", "Removed: 3765432433"}},
    };
    for (const LinesCase& c : cases) {
        // The first expected line labels each case.
        SCOPED_TRACE(c.lines[0]);
        EXPECT_EQ(ResultLines(c.counts), c.lines);
    }
}

}  // namespace
}  // namespace tamsel
