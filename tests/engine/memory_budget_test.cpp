// Where the default memory budget comes from, and the sizes a user may give.
#include "removal/system/memory_budget.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace tamsel {
namespace {

// The limit files are laid out under a temporary root that is passed to CgroupMemoryLimit along
// with the text of /proc/self/cgroup, so each case is decided only by that text and this tree.
TEST(MemoryBudget, CgroupLimitFromEitherVersion) {
    testing::TempDir root;
    const auto limitFile = [&](const std::string& folder, const std::string& name, const std::string& contents) {
        std::filesystem::create_directories(root / folder);
        testing::WriteFile(root / (folder + "/" + name), contents);
    };
    // v2 folders hold memory.max, where "max" stands for no limit, as the "v2 without one" case
    // expects; v1 folders sit under memory/ and hold memory.limit_in_bytes.
    limitFile("job", "memory.max", "536870912\n");
    limitFile("free", "memory.max", "max\n");
    limitFile("memory/job", "memory.limit_in_bytes", "1073741824\n");
    limitFile("memory/free", "memory.limit_in_bytes", "9223372036854771712\n");
    // The v2 file of a hybrid layout lives under unified/, so the "0::/hybrid" line must resolve
    // to unified/hybrid and not to a top-level hybrid folder.
    limitFile("unified/hybrid", "memory.max", "268435456\n");
    // job/task itself says "max", so the 536870912 expected for "/job/task" can only come from its
    // parent job.
    limitFile("job/task", "memory.max", "max\n");
    // The v1 root carries the value taken as none, so "/job/task" under v1 must stop at
    // memory/job's 1073741824, and "/gone" finds no limit anywhere.
    limitFile("memory", "memory.limit_in_bytes", "9223372036854771712\n");

    struct Case {
        const char* name;
        const char* procSelfCgroup;
        std::optional<std::uint64_t> limit;
    };
    const std::vector<Case> cases = {
        {"v2 with a limit", "0::/job\n", 536870912},
        {"v2 without one", "0::/free\n", std::nullopt},
        {"v2 with a limit on a folder above", "0::/job/task\n", 536870912},
        {"v1 with a limit", "5:devices:/\n4:memory:/job\n1:cpu:/\n", 1073741824},
        {"v1 with the largest value, meaning none", "4:memory:/free\n", std::nullopt},
        {"v1 memory shared with another controller", "4:cpu,memory:/job\n", 1073741824},
        {"v1 with a limit on a folder above", "4:memory:/job/task\n", 1073741824},
        {"hybrid: v2 under unified/", "4:memory:/free\n0::/hybrid\n", 268435456},
        {"no such cgroup", "0::/gone\n4:memory:/gone\n", std::nullopt},
        {"nothing at all", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CgroupMemoryLimit(c.procSelfCgroup, root.path()), c.limit);
    }
    // The real default depends on the machine, so only a positive result is required.
    EXPECT_GT(DefaultMemoryBudget(), 0u);
}

// Under `ulimit -v` or `ulimit -d` the budget is at most half of the address
// space left, so that a run turns to disk before it runs out.
TEST(MemoryBudget, HonoursLimitsOnAddressSpaceAndData) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve their shadow memory beyond any address-space limit";
#endif
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        SCOPED_TRACE(resource == RLIMIT_AS ? "RLIMIT_AS" : "RLIMIT_DATA");
        // The limits are changed in a child process so the test process keeps its own; 0 means
        // pass, 1 a wrong budget and 2 a limit that could not be set.
        const int outcome = testing::RunInChild([resource] {
            const rlimit limit{std::uint64_t{1} << 40, std::uint64_t{1} << 40};  // 1 TiB, far above the usual budget
            ::setrlimit(resource, &limit);
            // The budget under a 1 TiB limit is the baseline that the tight limit must lower.
            const std::uint64_t unlimited = DefaultMemoryBudget();
            const rlimit tight{std::uint64_t{400} << 20, std::uint64_t{400} << 20};
            if (::setrlimit(resource, &tight) != 0) return 2;
            const std::uint64_t budget = DefaultMemoryBudget();
            // 400 MiB of address space allows at most 200 MiB of budget, and the budget must also
            // drop below the baseline.
            return budget <= (std::uint64_t{200} << 20) && budget < unlimited ? 0 : 1;
        });
        EXPECT_EQ(outcome, 0);
    }
}

// Suffixes k, M, G and T scale by powers of 1024 with or without "iB" or "B" (5GB is 5 << 30);
// 99999999999T is rejected because 99999999999 × 2^40 is about 1.1e23, past the largest 64-bit
// value.
TEST(MemoryBudget, SizesWithSuffixes) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    };
    const std::vector<Case> cases = {
        {"65536", 65536},       {"400M", 400ull << 20}, {"2G", 2ull << 30},
        {"512k", 512ull << 10}, {"1T", 1ull << 40},     {"3MiB", 3ull << 20},
        {"5GB", 5ull << 30},    {"100B", 100},          {"0", std::nullopt},
        {"", std::nullopt},     {"M", std::nullopt},    {"-1G", std::nullopt},
        {"1.5G", std::nullopt}, {"12X", std::nullopt},  {"99999999999T", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseMemorySize(c.text), c.bytes);
    }
}

}  // namespace
}  // namespace tamsel
