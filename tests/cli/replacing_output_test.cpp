// Replacing an output through the built tamsel-cli, as root and as an
// ordinary user: the output stays the file it was (its inode where that
// matters, mode, owner, group, ACL and extended attributes), a file the user
// may not write is refused, no stray file is left, and signals and failures
// leave the old output whole.

#include <acl/libacl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace {

using tamsel::testing::ReadFile;
using tamsel::testing::StartProgram;
using tamsel::testing::TempDir;
using tamsel::testing::WaitForChild;
using tamsel::testing::WriteFile;

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string err;
};

// How tamsel-cli is started: as which user, its standard output, and what
// runs in the child just before (a limit, a signal's disposition).
struct Start {
    uid_t user = kRoot;
    const char* out = "/dev/null";
    std::function<void()> inChild = {};
};

// The nobody user and group with no others, as an administrator starts a
// program for an ordinary user.
std::vector<std::string> CommandFor(const std::vector<std::string>& arguments, uid_t user) {
    std::vector<std::string> argv;
    if (user != kRoot) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.push_back(TAMSEL_CLI);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

pid_t StartCli(const std::vector<std::string>& arguments, const TempDir& scratch, const Start& start = {}) {
    const int errFd = ::open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int outFd = ::open(start.out, O_WRONLY | O_CLOEXEC);
    const pid_t child = StartProgram(CommandFor(arguments, start.user), {.out = outFd, .err = errFd}, [&start] {
        ::umask(022);
        const rlimit noCore{0, 0};  // SIGQUIT would dump one
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (start.inChild) start.inChild();
    });
    ::close(outFd);
    ::close(errFd);
    return child;
}

// Runs tamsel-cli to its end; its standard error is caught in `scratch`.
Outcome RunCli(const std::vector<std::string>& arguments, const TempDir& scratch, const Start& start = {}) {
    const int status = WaitForChild(StartCli(arguments, scratch, start));
    return {status, ReadFile(scratch / "stderr")};
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// An extended access ACL in its short text form, or "" when the mode says it
// all.
std::string AclOf(const std::string& path) {
    if (::acl_extended_file(path.c_str()) != 1) return "";
    const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE);
    std::string described = text;
    ::acl_free(text);
    ::acl_free(acl);
    return described;
}

// Every extended attribute but the ACLs, as name=value, sorted.
std::string AttributesOf(const std::string& path) {
    std::string names(::listxattr(path.c_str(), nullptr, 0), '\0');
    names.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::listxattr(path.c_str(), names.data(), names.size()))));
    std::map<std::string, std::string> attributes;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        if (name.starts_with("system.")) continue;
        std::string value(256, '\0');
        value.resize(static_cast<std::size_t>(
            std::max<ssize_t>(0, ::getxattr(path.c_str(), name.c_str(), value.data(), value.size()))));
        attributes[name] = value;
    }
    std::string described;
    for (const auto& [name, value] : attributes) described += name + "=" + value + " ";
    return described;
}

// What makes a file the file it is, besides its bytes and inode, of the file
// `path` reaches through any links.
std::string IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "missing";
    std::ostringstream identity;
    identity << "mode " << std::oct << (info.st_mode & 07777) << std::dec << ", owner " << info.st_uid << ", group "
             << info.st_gid << ", links " << info.st_nlink << ", ACL " << AclOf(path) << ", attributes "
             << AttributesOf(path);
    return identity.str();
}

// The bytes of the file `path` reaches, or "none" when there is none.
std::string BytesOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "none";
    return ReadFile(path);
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

void SetAcl(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS) {
    const acl_t acl = ::acl_from_text(text);
    ASSERT_NE(acl, nullptr) << text;
    ASSERT_EQ(::acl_set_file(path.c_str(), type, acl), 0) << text;
    ::acl_free(acl);
}

void SetAttribute(const std::string& path, const char* name, const std::string& value) {
    ASSERT_EQ(::setxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name;
}

// A file of `bytes` with the given owner, group and mode.
void MakeFile(const std::string& path, std::string_view bytes, uid_t owner, gid_t group, mode_t mode) {
    WriteFile(path, bytes);
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// One run's world: the user who runs tamsel-cli and someone else, a folder
// of the user's own for the output, an input and a $TMPDIR anyone may read.
struct Scene {
    explicit Scene(uid_t user) : user(user), other(user == kRoot ? kNobody : kRoot) {
        ::chmod(dir.path().c_str(), 0755);
        ::mkdir(folder.c_str(), 0755);
        ::chown(folder.c_str(), user, user);
        ::mkdir(temporaryFolder.c_str(), 01777);
        ::chmod(temporaryFolder.c_str(), 01777);
        MakeFile(input, kNewText, kRoot, kRoot, 0644);
    }

    static constexpr const char* kOldText = "old line\r\nkept byte for byte\r\n";
    static constexpr const char* kNewText = "new\r\nnew\r\nlines\r\n";
    static constexpr const char* kKeptText = "new\r\nlines\r\n";

    // As the scene's user, with $TMPDIR in the scene.
    Outcome Run(const std::string& output) const {
        const std::string tmpdir = temporaryFolder;
        return RunCli({"--quiet", "--eol", "crlf", input, output}, dir,
                      {.user = user, .inChild = [tmpdir] { ::setenv("TMPDIR", tmpdir.c_str(), 1); }});
    }

    TempDir dir;
    const uid_t user;
    const uid_t other;
    const std::string folder = dir / "folder";
    const std::string temporaryFolder = dir / "tmp";
    const std::string input = dir / "in";
};

enum class Result { NewInode, SameInode, Created, Refused };

const char* Describe(Result result) {
    switch (result) {
        case Result::NewInode:
            return "replaced by renaming";
        case Result::SameInode:
            return "written in place";
        case Result::Created:
            return "created";
        case Result::Refused:
            return "refused";
    }
    return "";
}

// Each case makes "out" in the scene's folder (or the name it gives), which
// the run then writes; `reads` names the file that holds the output after,
// when "out" is a link to it.
struct ReplaceCase {
    const char* name;
    std::function<void(const Scene&)> setUp;
    Result asRoot;
    Result asNobody;
    const char* reason = "";  // the system's reason for a refusal
    std::string output = "out";
    const char* reads = "out";
};

const std::string kLongestName(255, 'n');

// Every way an existing output can stand, and what becomes of it.
const std::vector<ReplaceCase> kReplaceCases = {
    {"the user's own file: renamed over, keeping its mode",
     [](const Scene& s) { MakeFile(s.folder + "/out", Scene::kOldText, s.user, s.user, 0640); }, Result::NewInode,
     Result::NewInode},
    {"a read-only file is refused as by a shell's > (root may write it)",
     [](const Scene& s) { MakeFile(s.folder + "/out", Scene::kOldText, s.user, s.user, 0444); }, Result::NewInode,
     Result::Refused, "Permission denied"},
    {"a writable file in a folder the user cannot write: in place",
     [](const Scene& s) {
         MakeFile(s.folder + "/out", Scene::kOldText, s.user, s.user, 0644);
         ::chown(s.folder.c_str(), s.other, s.other);
     },
     Result::NewInode, Result::SameInode},
    {"a second name keeps sharing the file: in place",
     [](const Scene& s) {
         MakeFile(s.folder + "/out", Scene::kOldText, s.user, s.user, 0644);
         ::link((s.folder + "/out").c_str(), (s.folder + "/second name").c_str());
     },
     Result::SameInode, Result::SameInode},
    {"an access ACL and a user attribute are copied to the renamed file",
     [](const Scene& s) {
         MakeFile(s.folder + "/out", Scene::kOldText, s.user, s.user, 0640);
         SetAcl(s.folder + "/out", "u::rw-,u:1000:rw-,g::r--,m::rw-,o::---");
         SetAttribute(s.folder + "/out", "user.note", "kept");
     },
     Result::NewInode, Result::NewInode},
    {"a folder's default ACL does not widen access to a file that had no ACL",
     [](const Scene& s) {
         MakeFile(s.folder + "/out", Scene::kOldText, s.user, s.user, 0640);
         SetAcl(s.folder, "u::rwx,u:1000:rwx,g::r-x,m::rwx,o::r-x", ACL_TYPE_DEFAULT);
     },
     Result::NewInode, Result::NewInode},
    {"a security attribute only root may set: in place for others",
     [](const Scene& s) {
         MakeFile(s.folder + "/out", Scene::kOldText, s.user, s.user, 0644);
         SetAttribute(s.folder + "/out", "security.tamsel", "label");
     },
     Result::NewInode, Result::SameInode},
    {"the user's file in another's group: the group stays, in place",
     [](const Scene& s) { MakeFile(s.folder + "/out", Scene::kOldText, s.user, s.other, 0664); }, Result::NewInode,
     Result::SameInode},
    {"another user's file the user may write: the owner stays, in place",
     [](const Scene& s) { MakeFile(s.folder + "/out", Scene::kOldText, s.other, s.other, 0666); }, Result::NewInode,
     Result::SameInode},
    {"the longest name the folder accepts",
     [](const Scene& s) { MakeFile(s.folder + "/" + kLongestName, Scene::kOldText, s.user, s.user, 0644); },
     Result::NewInode, Result::NewInode, "", kLongestName, kLongestName.c_str()},
    {"a link to a file not there yet creates it through the link",
     [](const Scene& s) { ::symlink("target", (s.folder + "/out").c_str()); }, Result::Created, Result::Created, "",
     "out", "target"},
    {"a loop of links fails as the system says",
     [](const Scene& s) {
         ::symlink("loop", (s.folder + "/out").c_str());
         ::symlink("out", (s.folder + "/loop").c_str());
     },
     Result::Refused, Result::Refused, "Too many levels of symbolic links"},
};

void ExpectOutcome(const ReplaceCase& c, const Scene& scene, Result result) {
    const std::string output = scene.folder + "/" + c.output, reads = scene.folder + "/" + c.reads;
    const std::vector<std::string> namesBefore = NamesIn(scene.folder);
    const std::string identityBefore = IdentityOf(reads);
    const ino_t inodeBefore = InodeOf(reads);
    const std::string bytesBefore = BytesOf(reads);

    const Outcome outcome = scene.Run(output);
    SCOPED_TRACE(std::string(Describe(result)) + "; stderr: " + outcome.err);
    if (result == Result::Refused) {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "tamsel-cli: Cannot write output file \"" + output + "\": " + c.reason + "\n");
        EXPECT_EQ(IdentityOf(reads), identityBefore);
        EXPECT_EQ(BytesOf(reads), bytesBefore);
    } else {
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(BytesOf(reads), Scene::kKeptText);
    }
    if (result == Result::Created) {
        EXPECT_EQ(IdentityOf(reads), "mode 644, owner " + std::to_string(scene.user) + ", group " +
                                         std::to_string(scene.user) + ", links 1, ACL , attributes ");
        struct stat link {};
        EXPECT_TRUE(::lstat(output.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) << "the link stays a link";
    } else {
        EXPECT_EQ(IdentityOf(reads), identityBefore);
    }
    if (result == Result::NewInode) {
        EXPECT_NE(InodeOf(reads), inodeBefore);
    } else if (result != Result::Created) {
        EXPECT_EQ(InodeOf(reads), inodeBefore);
    }
    std::vector<std::string> namesAfter = namesBefore;
    if (result == Result::Created) {
        namesAfter.push_back(c.reads);
        std::sort(namesAfter.begin(), namesAfter.end());
    }
    EXPECT_EQ(NamesIn(scene.folder), namesAfter) << "no stray file";
    EXPECT_EQ(NamesIn(scene.temporaryFolder), std::vector<std::string>{}) << "no stray file in $TMPDIR";
}

TEST(ReplacingOutput, TheOutputStaysTheFileItWasForRootAndForAnOrdinaryUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users and to run as nobody";
    for (const uid_t user : {kRoot, kNobody}) {
        for (const ReplaceCase& c : kReplaceCases) {
            SCOPED_TRACE(std::string(c.name) + (user == kRoot ? ", as root" : ", as nobody"));
            const Scene scene(user);
            c.setUp(scene);
            ExpectOutcome(c, scene, user == kRoot ? c.asRoot : c.asNobody);
        }
    }
}

// A small file system of its own, gone with this.
class SmallDisk {
public:
    SmallDisk(const std::string& at, const char* size) : at_(at) {
        ::mkdir(at.c_str(), 0755);
        mounted_ = ::mount("tamsel-test", at.c_str(), "tmpfs", 0, (std::string("mode=0755,size=") + size).c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

// Written in place, the output's space is reserved before its old text is
// touched: a disk too small for the new contents fails and keeps the old.
TEST(ReplacingOutput, FullDiskFailsBeforeAnOutputWrittenInPlaceIsTouched) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system and to run as nobody";
    const Scene scene(kNobody);
    const SmallDisk disk(scene.dir / "small", "256k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a file system here";
    WriteFile(scene.input, tamsel::testing::DistinctLines(50'000, "line "));
    const std::string output = scene.dir / "small/out";
    MakeFile(output, Scene::kOldText, kNobody, kNobody, 0644);  // in a folder only root may write: in place
    const ino_t inode = InodeOf(output);
    const Outcome outcome = scene.Run(output);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tamsel-cli: Cannot write output file \"" + output + "\": No space left on device\n");
    EXPECT_EQ(ReadFile(output), Scene::kOldText);
    EXPECT_EQ(InodeOf(output), inode);
    EXPECT_EQ(NamesIn(scene.dir / "small"), std::vector<std::string>{"out"});
    EXPECT_EQ(NamesIn(scene.temporaryFolder), std::vector<std::string>{});
}

// Large enough that writing the output takes a while: 2,000,000 distinct
// lines, about 24 MB.
const std::string& LargeInput() {
    static const std::string input = tamsel::testing::DistinctLines(2'000'000, "line ");
    return input;
}

struct SignalCase {
    int signal;
    bool ignoredAtStart;  // as under nohup, or for a background job's SIGINT
};

// A signal that arrives while the output is being written ends the run and
// takes the temporary copy with it, leaving the old output; one that was
// ignored when the program started stays ignored and the run completes.
TEST(ReplacingOutput, SignalsWhileWritingRemoveTheCopyOrStayIgnored) {
    const std::vector<SignalCase> cases = {
        {SIGINT, false},  {SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false}, {SIGUSR1, false},
        {SIGUSR2, false}, {SIGALRM, false}, {SIGHUP, true},  {SIGINT, true},
    };
    TempDir inputs;
    WriteFile(inputs / "in", LargeInput());
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(std::string(::sigabbrev_np(c.signal)) + (c.ignoredAtStart ? " ignored at start" : ""));
        TempDir dir;
        WriteFile(dir / "out", "old\r\n");
        const pid_t child = StartCli({"--quiet", inputs / "in", dir / "out"}, inputs, {.inChild = [&c] {
                                         if (c.ignoredAtStart) ::signal(c.signal, SIG_IGN);
                                     }});
        int status = 0;
        while (dir.Names().size() < 2 && ::waitpid(child, &status, WNOHANG) == 0) ::usleep(100);
        ASSERT_EQ(::kill(child, c.signal), 0) << "the run ended before it was caught writing";
        const int outcome = WaitForChild(child);
        if (c.ignoredAtStart) {
            EXPECT_EQ(outcome, 0) << ReadFile(inputs / "stderr");
            EXPECT_EQ(ReadFile(dir / "out"), LargeInput());
        } else {
            EXPECT_EQ(outcome, 128 + c.signal);
            EXPECT_EQ(ReadFile(dir / "out"), "old\r\n");
        }
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"}) << "no temporary copy left";
    }
}

// Once an overwrite in place has begun, a signal waits for it: the output
// ends whole with the new contents, and then the signal ends the program.
TEST(ReplacingOutput, SignalDuringAnOverwriteInPlaceWaitsForItToFinish) {
    TempDir inputs, dir;
    WriteFile(inputs / "in", LargeInput());
    WriteFile(dir / "out", "old\r\n");
    ASSERT_EQ(::link((dir / "out").c_str(), (dir / "second name").c_str()), 0);  // so it is written in place
    const int output = ::open((dir / "out").c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t child = StartCli({"--quiet", inputs / "in", dir / "out"}, inputs);
    char first = 'o';
    int status = 0;
    while (first == 'o' && ::waitpid(child, &status, WNOHANG) == 0) ::pread(output, &first, 1, 0);
    ::kill(child, SIGTERM);
    const int outcome = WaitForChild(child);
    ::close(output);
    EXPECT_TRUE(outcome == 128 + SIGTERM || outcome == 0) << outcome;
    EXPECT_TRUE(ReadFile(dir / "out") == LargeInput()) << "the output is whole";
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"out", "second name"}));
}

// Signals that would end the program in the middle of a write (a file size
// limit, a reader that has gone) are ignored, so the write fails with an
// error the run reports.
TEST(ReplacingOutput, WritesPastALimitOrIntoAClosedPipeFailWithAClearError) {
    TempDir dir;
    WriteFile(dir / "in", tamsel::testing::DistinctLines(20'000, "line "));
    WriteFile(dir / "out", "old\r\n");
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[0]);
    const std::string closedPipe = "/proc/self/fd/" + std::to_string(pipeEnds[1]);
    const Outcome limited = RunCli({"--quiet", dir / "in", dir / "out"}, dir, {.inChild = [] {
                                       const rlimit limit{64 * 1024, 64 * 1024};
                                       ::setrlimit(RLIMIT_FSIZE, &limit);
                                   }});
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "tamsel-cli: Cannot write output file \"" + (dir / "out") + "\": File too large\n");
    const Outcome piped = RunCli({"--quiet", dir / "in", "-"}, dir, {.out = closedPipe.c_str()});
    ::close(pipeEnds[1]);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "tamsel-cli: Cannot write standard output: Broken pipe\n");
    EXPECT_EQ(ReadFile(dir / "out"), "old\r\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in", "out", "stderr"})) << "no temporary copy left";
}

// Files under /proc and /sys report size 0 and still hold text.
TEST(ReplacingOutput, InputThatReportsSizeZeroIsReadToTheEnd) {
    std::ifstream version("/proc/version");
    std::stringstream expected;
    expected << version.rdbuf();
    ASSERT_FALSE(expected.str().empty());
    TempDir dir;
    const Outcome outcome = RunCli({"--quiet", "--eol", "lf", "/proc/version", dir / "out"}, dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFile(dir / "out"), expected.str());
}

// The counts are printed before the output is replaced: a failure to print
// them fails the run and leaves the old output, and an output that was to be
// written in place gives back the space reserved for its new contents.
TEST(ReplacingOutput, CountsThatCannotBePrintedLeaveTheOldOutput) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written in place" : "renamed over");
        TempDir dir, scratch;
        WriteFile(dir / "in", LargeInput());
        WriteFile(dir / "out", "old\r\n");
        if (inPlace) ::link((dir / "out").c_str(), (dir / "second name").c_str());
        struct stat before {};
        ::stat((dir / "out").c_str(), &before);
        const Outcome outcome = RunCli({dir / "in", dir / "out"}, scratch, {.out = "/dev/full"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "tamsel-cli: Cannot print the counts: No space left on device\n");
        EXPECT_EQ(ReadFile(dir / "out"), "old\r\n");
        struct stat after {};
        ::stat((dir / "out").c_str(), &after);
        EXPECT_EQ(after.st_blocks, before.st_blocks) << "no space kept past the end";
        EXPECT_EQ(dir.Names().size(), inPlace ? 3u : 2u) << "no temporary copy left";
    }
}

// Whether a process waits for a lock on the file with inode `inode`, as
// /proc/locks shows a waiter: "N: -> FLOCK ... MAJ:MIN:INODE ...".
bool SomeoneWaitsToLock(ino_t inode) {
    std::ifstream locks("/proc/locks");
    std::string file = std::to_string(inode);  // built so, as GCC 12 warns wrongly about ":" + …
    file.insert(file.begin(), ':');
    file.push_back(' ');
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(file) != std::string::npos) return true;
    }
    return false;
}

// A run that overwrites an output in place holds it locked through the
// commit: a second run started meanwhile waits, then writes its own whole
// result, never mixed with the first.
TEST(ReplacingOutput, ASecondOverwriteInPlaceWaitsForTheFirst) {
    TempDir dir;
    WriteFile(dir / "in", Scene::kNewText);
    WriteFile(dir / "out", "old\r\n");
    ASSERT_EQ(::link((dir / "out").c_str(), (dir / "second name").c_str()), 0);  // so it is written in place
    const int first = ::open((dir / "out").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(first, LOCK_EX), 0) << "as the first run's commit holds it";
    const pid_t second = StartCli({"--quiet", dir / "in", dir / "out"}, dir);
    int status = 0;
    while (!SomeoneWaitsToLock(InodeOf(dir / "out")) && ::waitpid(second, &status, WNOHANG) == 0) ::usleep(1000);
    ASSERT_TRUE(SomeoneWaitsToLock(InodeOf(dir / "out"))) << "the second run did not wait";
    const std::string firstResult = "the first run's whole result, longer than the second's\n";
    ASSERT_EQ(::pwrite(first, firstResult.data(), firstResult.size(), 0), static_cast<ssize_t>(firstResult.size()));
    EXPECT_EQ(ReadFile(dir / "out"), firstResult) << "untouched by the second run while the first commits";
    ::close(first);
    EXPECT_EQ(WaitForChild(second), 0) << ReadFile(dir / "stderr");
    EXPECT_EQ(ReadFile(dir / "out"), Scene::kKeptText);
    EXPECT_EQ(ReadFile(dir / "second name"), Scene::kKeptText);
}

// /dev/stdout on a pipe the test made (which only root may open again, as
// with a shell's `>`): the pipe gets the kept lines alone.
void ExpectKeptLinesAloneThroughDevStdout(const Scene& scene) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const std::string pipeOut = "/proc/self/fd/" + std::to_string(pipeEnds[1]);
    const Outcome toStdout = RunCli({"--eol", "crlf", scene.input, "/dev/stdout"}, scene.dir,
                                    {.out = pipeOut.c_str()});
    ::close(pipeEnds[1]);
    std::string piped(256, '\0');
    piped.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(pipeEnds[0], piped.data(), piped.size()))));
    ::close(pipeEnds[0]);
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_EQ(piped, Scene::kKeptText) << "the kept lines alone";
    EXPECT_EQ(toStdout.err, "Loaded 3 lines.\nRemaining lines: 2\nRemoved: 2\n");
}

// An OUTPUT that is standard output by another name, a pipe, or a
// /proc/self/fd link to a file no longer named: written through, as a shell's
// `>` writes them, the counts going to standard error when the kept lines
// take standard output; no file is made from a link's text.
TEST(ReplacingOutput, StreamsAndProcLinksAreWrittenAsAShellWould) {
    for (const uid_t user : {kRoot, kNobody}) {
        if (user != kRoot && ::geteuid() != 0) continue;
        SCOPED_TRACE(user == kRoot ? "as root" : "as nobody");
        const Scene scene(user);
        if (user == kRoot) ExpectKeptLinesAloneThroughDevStdout(scene);
        // Open in the test, and so in the child, under a name that is gone.
        const std::string gone = scene.folder + "/gone";
        MakeFile(gone, Scene::kOldText, user, user, 0644);
        const int held = ::open(gone.c_str(), O_RDWR);  // inherited
        ::unlink(gone.c_str());
        const std::vector<std::string> namesBefore = NamesIn(scene.folder);
        const Outcome throughLink = RunCli({"-q", "--eol", "crlf", scene.input, "/proc/self/fd/" + std::to_string(held)},
                                           scene.dir, {.user = user});
        std::string written(256, '\0');
        written.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(held, written.data(), written.size(), 0))));
        ::close(held);
        EXPECT_EQ(throughLink.status, 0) << throughLink.err;
        EXPECT_EQ(written, Scene::kKeptText);
        EXPECT_EQ(NamesIn(scene.folder), namesBefore) << "no file made from the link's text";
        EXPECT_EQ(NamesIn(scene.temporaryFolder), std::vector<std::string>{});
    }
}

// A file mounted over the output's name cannot be renamed over: it is
// written in place, as `>` would.
TEST(ReplacingOutput, AMountedFileIsWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    for (const uid_t user : {kRoot, kNobody}) {
        SCOPED_TRACE(user == kRoot ? "as root" : "as nobody");
        const Scene scene(user);
        const std::string output = scene.folder + "/out", mounted = scene.dir / "mounted";
        MakeFile(output, Scene::kOldText, user, user, 0644);
        MakeFile(mounted, Scene::kOldText, user, user, 0644);
        if (::mount(mounted.c_str(), output.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "cannot mount here";
        const Outcome outcome = scene.Run(output);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(ReadFile(output), Scene::kKeptText);
        ::umount2(output.c_str(), MNT_DETACH);
        EXPECT_EQ(ReadFile(mounted), Scene::kKeptText);
        EXPECT_EQ(NamesIn(scene.folder), std::vector<std::string>{"out"});
        EXPECT_EQ(NamesIn(scene.temporaryFolder), std::vector<std::string>{});
    }
}

// The output's temporary copy, when it cannot be beside the output, goes to
// the folder --temporary-directory names, not to $TMPDIR; a folder that fails
// is named as the one that failed.
TEST(ReplacingOutput, ACopyThatCannotBeBesideGoesToTheRunsTemporaryFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
    const Scene scene(kNobody);
    const std::string output = scene.folder + "/out";
    MakeFile(output, Scene::kOldText, kNobody, kNobody, 0644);
    ::chown(scene.folder.c_str(), kRoot, kRoot);  // the user may write the file, not its folder
    const auto run = [&](std::vector<std::string> options) {
        options.insert(options.end(), {"-q", "--eol", "crlf", scene.input, output});
        return RunCli(options, scene.dir, {.user = kNobody, .inChild = [] { ::setenv("TMPDIR", "/nonexistent", 1); }});
    };
    const Outcome badTmpdir = run({});
    EXPECT_EQ(badTmpdir.status, 1);
    EXPECT_EQ(badTmpdir.err,
              "tamsel-cli: Cannot create temporary file in folder \"/nonexistent\": No such file or directory\n");
    EXPECT_EQ(ReadFile(output), Scene::kOldText);
    const Outcome chosen = run({"--temporary-directory", scene.temporaryFolder});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(ReadFile(output), Scene::kKeptText);
    EXPECT_EQ(NamesIn(scene.folder), std::vector<std::string>{"out"});
    EXPECT_EQ(NamesIn(scene.temporaryFolder), std::vector<std::string>{});
}

}  // namespace
