/*
 * Checks that OutputFile changes its target only on Commit. A write cut short by the file size
 * limit, an object dropped without Commit, and RemovePendingOutput during an open write all leave
 * the old contents and no second name in the folder. A RemovePendingOutput after a Commit leaves
 * the new contents. WriteWhole gives the open, Write, Commit order these tests rely on.
 */
#include "removal/files/output_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "removal/base/removal_error.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace tamsel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

void WriteWhole(const std::string& path, std::string_view bytes) {
    OutputFile output({path, DashMeans::AFile});
    output.Write(bytes);
    output.Commit();
}

// lstat does not follow links, so a symbolic link reports its own type, not its target's.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode;
}

// A write that fails part-way (the file size limit is hit) leaves the old
// file exactly as it was and no temporary file beside it.
TEST(OutputFile, WriteFailingPartWayLeavesThePreviousFileWhole) {
    TempDir dir;
    const std::string previous(10000, 'p');
    WriteFile(dir / "out.txt", previous);
    const int outcome = testing::RunInChild([&] {
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of ending the
        // process, so the failure reaches OutputFile as an error.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 1 << 20, that is 1,048,576 bytes.
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            OutputFile output({dir / "out.txt", DashMeans::AFile});
            // Sixty-four writes of 100,000 bytes try for 6,400,000 bytes, so the limit is passed
            // during the eleventh write.
            for (int i = 0; i < 64; ++i) output.Write(std::string(100000, 'n'));
            output.Commit();
        } catch (const RemovalError& error) {
            // The result is 0 when the message names out.txt with the EFBIG text, and 3 for any
            // other message. The 4 below means nothing was thrown.
            return std::string(error.what()).find("out.txt\": File too large") != std::string::npos ? 0 : 3;
        }
        return 4;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(ReadFile(dir / "out.txt"), previous);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, AbandonedWithoutCommitLeavesNoTrace) {
    TempDir dir;
    WriteFile(dir / "out.txt", "old");
    {
        OutputFile output({dir / "out.txt", DashMeans::AFile});
        // 3 << 20 bytes are written, and then the block ends without Commit.
        output.Write(std::string(3 << 20, 'n'));
    }
    EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.txt"});
}

// What a front end's signal handler calls: only the partial copy of an output
// being written goes, never an output already committed.
TEST(OutputFile, PendingOutputRemovedOnRequestLeavesTheTargetAsItWas) {
    TempDir dir;
    WriteFile(dir / "out.txt", "old");
    {
        OutputFile output({dir / "out.txt", DashMeans::AFile});
        output.Write(std::string(3 << 20, 'n'));
        // Called while the output is still open and not committed.
        RemovePendingOutput();
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.txt"});
    }
    EXPECT_EQ(ReadFile(dir / "out.txt"), "old");

    WriteWhole(dir / "out.txt", "new");
    // After a Commit nothing is pending, so this call must leave "new" in place.
    RemovePendingOutput();
    EXPECT_EQ(ReadFile(dir / "out.txt"), "new");
}

TEST(OutputFile, SymbolicLinkIsWrittenThroughAndStays) {
    TempDir dir;
    WriteFile(dir / "target.txt", "old");
    ::symlink("target.txt", (dir / "link.txt").c_str());
    WriteWhole(dir / "link.txt", "new");
    EXPECT_TRUE(S_ISLNK(ModeOf(dir / "link.txt")));
    EXPECT_EQ(ReadFile(dir / "target.txt"), "new");
}

TEST(OutputFile, ExistingFileKeepsItsPermissionsAndNewOneFollowsTheUmask) {
    TempDir dir;
    WriteFile(dir / "kept.txt", "old");
    ::chmod((dir / "kept.txt").c_str(), 0640);
    WriteWhole(dir / "kept.txt", "new");
    // The mask & 07777 drops the file type bits and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(ModeOf(dir / "kept.txt") & 07777, 0640u);

    // 027 clears group write and every bit for others. The old mask is restored right after, so
    // later tests keep their own.
    const mode_t previousMask = ::umask(027);
    WriteWhole(dir / "fresh.txt", "new");
    ::umask(previousMask);
    EXPECT_EQ(ModeOf(dir / "fresh.txt") & 07777, 0640u);
}

// A device cannot be replaced by renaming; it is written in place.
TEST(OutputFile, DeviceIsWrittenInPlace) {
    // Afterwards /dev/null must still be a character device, not a regular file renamed into its
    // place.
    WriteWhole("/dev/null", "anything");
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
}

}  // namespace
}  // namespace tamsel
