/*
 * Checks that a cgroup cpu.max line, a quota and then a period, turns into a whole number of
 * cores, or into none when there is no quota.
 */
#include "removal/system/cores.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tamsel {
namespace {

TEST(Offering, CoresOfACgroupQuota) {
    struct Case {
        const char* cpuMax;
        std::optional<unsigned> cores;
    };
    // A quota of 1.5 periods gives 1, rounded down; half a period still gives 1; max, -1 or an
    // empty line give none.
    const std::vector<Case> cases = {
        {"max 100000", std::nullopt}, {"200000 100000", 2},        {"150000 100000", 1},
        {"50000 100000", 1},          {"-1 100000", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpuMax);
        EXPECT_EQ(CoresOfCpuMax(c.cpuMax), c.cores);
    }
}

}  // namespace
}  // namespace tamsel
