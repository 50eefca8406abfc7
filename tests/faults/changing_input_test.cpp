// An input that another program changes while a run reads it: cut short,
// rewritten in place or grown, at a chosen step of each stage, in memory and
// past it. The run fails with a message that names the input, leaves the old
// output as it was and nothing behind, and never crashes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "removal/base/removal_error.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/folder_run.h"

namespace tamsel {
namespace {

using testing::FolderRun;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using Stage = RunHost::Stage;

// About 5 MB, a progress step a MiB: 400,000 lines, a third of them repeats.
std::string Input() {
    std::string text;
    for (int i = 0; i < 400'000; ++i) text += "line " + std::to_string(i % 3 == 0 ? i / 2 : i) + "\n";
    return text;
}

enum class Change { CutShort, Rewritten, Grown };

// Labels for SCOPED_TRACE. The last return covers values outside the three enumerators.
const char* Describe(Change change) {
    switch (change) {
        case Change::CutShort:
            return "cut short";
        case Change::Rewritten:
            return "rewritten in place with more, shorter lines";
        case Change::Grown:
            return "grown";
    }
    return "";
}

void ChangeFile(const std::string& path, Change change) {
    // Grown opens with O_APPEND so "more\n" lands after the end. The other two changes start at
    // offset 0 without truncating.
    const int fd = ::open(path.c_str(), O_WRONLY | (change == Change::Grown ? O_APPEND : 0) | O_CLOEXEC);
    struct stat info {};
    ::fstat(fd, &info);
    // The file is cut to zero bytes.
    if (change == Change::CutShort) {
        ::ftruncate(fd, 0);
    } else {
        const std::string more =
            change == Change::Grown ? "more\n" : [&] {
                std::string lines;
                // Enough "a\n" pairs to cover the old size, then cut to it. A 5-byte file becomes
                // "a\na\na", so the size stays and only the bytes change.
                for (off_t at = 0; at < info.st_size; at += 2) lines += "a\n";
                lines.resize(static_cast<std::size_t>(info.st_size));
                return lines;
            }();
        static_cast<void>(::write(fd, more.data(), more.size()));
    }
    ::close(fd);
}

TEST(ChangingInput, IsAClearErrorThatLeavesTheOutputAndNothingBehind) {
    const std::string input = Input();
    // Two memory budgets, three stages and three changes give 18 runs.
    for (const bool spilled : {false, true}) {
        for (const Stage stage : {Stage::Reading, Stage::Removing, Stage::Writing}) {
            for (const Change change : {Change::CutShort, Change::Rewritten, Change::Grown}) {
                SCOPED_TRACE(std::string(Describe(change)) + " in stage " + std::to_string(static_cast<int>(stage)) +
                             (spilled ? ", past memory" : ", in memory"));
                TempDir scratch;
                FolderRun run(input);
                const std::string in = run.dir / "in.txt";
                // Written long before, as a file another program rewrites.
                const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
                ::utimensat(AT_FDCWD, in.c_str(), anHourAgo, 0);
                WriteFile(run.dir / "out.txt", "previous\n");
                bool changed = false;
                // Changes the input once, at the first report of the chosen stage with some bytes
                // done.
                run.host.onProgress = [&](Stage at, std::uint64_t done) {
                    if (at != stage || done == 0 || changed) return;
                    ChangeFile(in, change);
                    changed = true;
                };
                // Outcome 2 means the chosen stage never reported progress past zero, so no change
                // was made.
                const int outcome = testing::RunInChild([&] {
                    try {
                        // The input is about 5 MB, so the 1 MiB budget is below its size and the
                        // 64 MiB budget is above it.
                        run.Run({.lineEnd = LineEndChoice::Lf,
                                 .memoryBudget = std::uint64_t{spilled ? 1u : 64u} << 20,
                                 .temporaryFolder = scratch.path()});
                        // Written when nothing was thrown, so that case fails on the message
                        // check.
                        WriteFile(run.dir / "message", "no error");
                    } catch (const RemovalError& error) {
                        WriteFile(run.dir / "message", error.what());
                    }
                    return changed ? 0 : 2;
                });
                EXPECT_EQ(outcome, 0) << "0: it ran to the end, 2: the input was never changed";
                EXPECT_EQ(ReadFile(run.dir / "message"),
                          "Cannot read input file \"" + in + "\": it changed while it was being read");
                EXPECT_EQ(ReadFile(run.dir / "out.txt"), "previous\n");
                // The message file is the test's own. Any other name would be something the run
                // left behind.
                EXPECT_EQ(run.dir.Names(), (std::vector<std::string>{"in.txt", "message", "out.txt"}));
                EXPECT_TRUE(scratch.Names().empty()) << "no temporary file left";
            }
        }
    }
}

}  // namespace
}  // namespace tamsel
