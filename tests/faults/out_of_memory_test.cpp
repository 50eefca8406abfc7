// Memory that runs out part-way through a run, for real: the run is made in a
// child whose address space is capped just above what it already uses.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "removal/base/removal_error.h"
#include "removal/run/removal_run.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/recording_host.h"

namespace tamsel {
namespace {

using testing::ReadFile;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteFile;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The process's whole address space now, in bytes.
std::size_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Sets the soft limit on the address space, at most to the hard limit.
void SetMemoryLimit(rlim_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = std::min(bytes, limit.rlim_max);
    ::setrlimit(RLIMIT_AS, &limit);
}

// Caps the address space `headroom` bytes above what is mapped now. Free
// memory that the allocator already holds (left over from earlier tests in
// this process) is used up first, all but one small block, so that the cap
// alone decides what the run can still have. Only the soft limit changes, so
// that LiftMemoryLimit can undo it.
void LimitMemoryTo(std::size_t headroom) {
    SetMemoryLimit(MappedBytes());
    constexpr std::size_t kBlock = 64 * 1024;
    void* held = nullptr;
    while (void* block = std::malloc(kBlock)) {
        *static_cast<void**>(block) = held;
        held = block;
    }
    if (held != nullptr) std::free(held);  // room for the error message; the rest is never given back
    SetMemoryLimit(MappedBytes() + headroom);
}

void LiftMemoryLimit() { SetMemoryLimit(RLIM_INFINITY); }

struct MemoryCase {
    const char* stage;
    std::string input;
    std::size_t headroom;  // above the child's mapping before the run; 0: cut at the output
    std::string message;   // the error must contain this, before the quoted path
    const char* path;      // the file the error names
};

TEST(OutOfMemory, EachStageFailsCleanlyAndLeavesTheOutputAlone) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves its shadow memory beyond any address-space limit";
#endif
    const std::vector<MemoryCase> cases = {
        {"reading the input", std::string(96 * kMiB, 'x'), 16 * kMiB, "Not enough memory to read input file ",
         "in.txt"},
        {"keeping the lines", testing::DistinctLines(3'000'000, "", 8), 40 * kMiB,
         "Not enough memory to keep the lines of input file ", "in.txt"},
        {"writing the output", "a\r\nb\r\n", 0, "Not enough memory to write output file ", "out.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        TempDir dir;
        WriteFile(dir / "in.txt", c.input);
        WriteFile(dir / "out.txt", "previous\r\n");
        const int outcome = testing::RunInChild([&] {
            RecordingHost host(dir / "in.txt", dir / "out.txt");
            // Memory runs out while the output is being written.
            host.onOutputPath = [] { LimitMemoryTo(0); };
            LineStore store;
            std::string message = "no failure";
            try {
                if (c.headroom != 0) LimitMemoryTo(c.headroom);
                RemoveDuplicates(store, host, {});
            } catch (const RemovalError& error) {
                message = error.what();
            }
            LiftMemoryLimit();
            WriteFile(dir / "message", message);
            return 0;
        });
        ASSERT_EQ(outcome, 0) << "the child must end normally, not crash";
        EXPECT_EQ(ReadFile(dir / "message"), c.message + "\"" + (dir / c.path) + "\".");
        EXPECT_EQ(ReadFile(dir / "out.txt"), "previous\r\n");
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.txt", "message", "out.txt"}));
    }
}

}  // namespace
}  // namespace tamsel
