// How the whole input is taken in: a regular file is mapped, not copied;
// what cannot be mapped (a pipe, a file under /proc that reports no size) is
// read to its end. Either way the bytes and the reports are the same.
// Whether a stretch of a mapping is still on disk can be told.
#include "removal/files/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/files.h"

namespace tamsel {
namespace {

struct Taken {
    Text text;
    std::uint64_t reported = 0;
};

Taken Take(const std::string& path, const StreamSpool& spool = {}) {
    Taken taken;
    taken.text = ReadWholeFile(
        {path, DashMeans::AFile}, [&](std::string_view arrived, std::uint64_t) { taken.reported += arrived.size(); },
        spool);
    return taken;
}

// Takes in what a pipe carries, as it arrives.
Taken TakeFromPipe(const std::string& bytes, const StreamSpool& spool) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        for (std::string_view rest = bytes; !rest.empty();) {
            const ssize_t written = ::write(ends[1], rest.data(), rest.size());
            if (written <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        ::close(ends[1]);
    });
    Taken taken = Take("/dev/fd/" + std::to_string(ends[0]), spool);
    writer.join();
    ::close(ends[0]);
    return taken;
}

TEST(InputFile, RegularFilesAreMappedOthersRead) {
    testing::TempDir dir;
    const std::string bytes = testing::DistinctLines(300000, "line ");  // several read steps
    testing::WriteFile(dir / "in.txt", bytes);
    testing::WriteFile(dir / "empty.txt", "");
    {
        SCOPED_TRACE("a regular file");
        const Taken taken = Take(dir / "in.txt");
        EXPECT_TRUE(taken.text.mapped());
        EXPECT_EQ(taken.text.view(), bytes);
        EXPECT_EQ(taken.reported, bytes.size());
    }
    {
        SCOPED_TRACE("an empty file");
        EXPECT_EQ(Take(dir / "empty.txt").text.size(), 0u);
    }
    {
        SCOPED_TRACE("a file under /proc, whose size reads as 0");
        const Taken taken = Take("/proc/self/status");
        EXPECT_FALSE(taken.text.mapped());
        EXPECT_NE(taken.text.view().find("Name:"), std::string_view::npos);
    }
    for (const bool spooled : {false, true}) {
        SCOPED_TRACE(spooled ? "a pipe that outgrows memory, spooled to a temporary file" : "a pipe");
        testing::TempDir scratch;
        const Taken taken = TakeFromPipe(bytes, {spooled ? 100000u : UINT64_MAX, scratch.path()});
        EXPECT_EQ(taken.text.mapped(), spooled);
        EXPECT_EQ(taken.text.view(), bytes);
        EXPECT_EQ(taken.reported, bytes.size());
        EXPECT_TRUE(scratch.Names().empty());
    }
}

// A run reads aside what is still on disk, so it must tell it from what is in
// memory, for any stretch of a mapped file, aligned to pages or not.
TEST(InputFile, PagesOnDiskAreToldAndBroughtIn) {
    testing::TempDir dir;
    const std::string bytes = testing::DistinctLines(100000, "line ");
    testing::WriteFile(dir / "in.txt", bytes);
    const int fd = ::open((dir / "in.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    void* address = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(address, MAP_FAILED);
    const Text mapped = Text::Mapping(address, bytes.size());
    const std::string_view stretch = mapped.view().substr(5000, 300000);
    if (InMemory(mapped.view())) GTEST_SKIP() << "this file system keeps the file in memory";
    EXPECT_FALSE(InMemory(stretch));
    BringIntoMemory(stretch);
    EXPECT_TRUE(InMemory(stretch));
}

}  // namespace
}  // namespace tamsel
