#include "removal/files/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "removal/base/removal_error.h"
#include "removal/files/file_identity.h"
#include "removal/files/temporary_folder.h"
#include "removal/system/signals.h"

namespace tamsel {

namespace {

constexpr std::size_t kOutputBufferSize = 1 << 20;
constexpr int kMaxLinks = 40;                // as the kernel follows
constexpr std::size_t kTemporarySuffix = 8;  // "." before the name, "." and six random characters after
constexpr std::size_t kCopyStep = 1 << 30;

// The temporary file of the output being written, for RemovePendingOutput():
// a signal handler can read no more than an atomic pointer.
std::atomic<const char*> pendingTemporary{nullptr};

// Set while the output is overwritten in place. A signal handler, on whatever
// thread the signal reaches, then only notes the signal, and it is raised
// again once the output is whole.
std::atomic<bool> overwriting{false};
std::atomic<int> deferredSignal{0};

class OverwriteUnderway {
public:
    OverwriteUnderway() { overwriting.store(true); }
    ~OverwriteUnderway() {
        overwriting.store(false);
        if (const int signal = deferredSignal.exchange(0)) ::raise(signal);
    }
    OverwriteUnderway(const OverwriteUnderway&) = delete;
    OverwriteUnderway& operator=(const OverwriteUnderway&) = delete;
};

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that writing to `path` reaches, as a shell's `>` would: the end of
// its chain of symbolic links, which need not exist yet. Sets errno to ELOOP
// and gives "" for a chain that does not end.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0) return path;  // the step that opens it reports why
        link.resize(static_cast<std::size_t>(length));
        path = link.starts_with('/') ? link : FolderOf(path) + "/" + link;
    }
    errno = ELOOP;
    return "";
}

// `.NAME.` for a temporary file beside NAME, with NAME cut short enough for
// the suffix to fit in a name the folder accepts (never inside a UTF-8
// character).
std::string TemporaryPrefix(const std::string& folder, const std::string& name) {
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t room = (longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX) - kTemporarySuffix;
    std::size_t kept = std::min(name.size(), room);
    while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
    return folder + "/." + name.substr(0, kept) + ".";
}

// Whether `path` reaches the same file as `info` describes.
bool SameFile(const std::string& path, const struct stat& info) {
    struct stat named {};
    return ::stat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev && named.st_ino == info.st_ino;
}

// A file mounted over a name (a bind mount) cannot be renamed over: the
// rename fails with EBUSY, so it is written in place.
bool IsMountPoint(const std::string& path) {
    struct statx info {};
    return ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &info) == 0 &&
           (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename is already done; a failure here loses nothing
    ::close(fd);
}

// Space for `length` bytes in `fd` from byte `at`, reserved without changing
// its size or contents; an error number when there is none.
int ReserveSpace(int fd, std::uint64_t at, std::uint64_t length) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && at + length > limit.rlim_cur) {
        return EFBIG;
    }
    if (length == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), static_cast<off_t>(length)) == 0) {
        return 0;
    }
    if (errno != EOPNOTSUPP) return errno;
    // A file system that cannot reserve: its free space has to do.
    struct stat info {};
    struct statvfs space {};
    if (::fstat(fd, &info) != 0 || ::fstatvfs(fd, &space) != 0) return errno;
    const std::uint64_t held = at == 0 ? static_cast<std::uint64_t>(info.st_blocks) * 512 : 0;
    const std::uint64_t free = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    return length <= held + free ? 0 : ENOSPC;
}

}  // namespace

OutputFile::OutputFile(const FileName& file, std::string_view temporaryFolder, Placement placement)
    : subject_(Subject("output", file)),
      temporaryFolder_(TemporaryFolder(temporaryFolder)),
      appends_(placement == Placement::Append) {
    const std::string& path = file.path;
    RequirePath(path, "output");
    if (file.IsStandardStream()) {
        fd_ = STDOUT_FILENO;
        ownsFd_ = false;
        return;
    }
    target_ = FollowLinks(path);
    if (target_.empty()) Fail(errno);
    // What the path reaches as the system follows it, which /proc/self/fd
    // links and /dev/stdout need: their text names no file.
    struct stat existing {};
    targetExists_ = ::stat(path.c_str(), &existing) == 0;
    if (!targetExists_ && errno != ENOENT) Fail(errno);
    if (targetExists_ && S_ISDIR(existing.st_mode)) Fail(EISDIR);
    if (targetExists_ && !S_ISREG(existing.st_mode)) {
        fd_ = ::open(path.c_str(), O_WRONLY | (appends_ ? O_APPEND : O_TRUNC) | O_CLOEXEC);
        if (fd_ < 0) Fail(errno);
        return;
    }
    const bool named = !targetExists_ || SameFile(target_, existing);
    if (!named) target_ = path;  // written in place through the link
    // Whether the user could write it as the file is, not whether renaming
    // could replace it.
    if (targetExists_ && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno);
    try {
        if (targetExists_ && appends_) OpenForAppending();
        CreateTemporary(named);
    } catch (...) {
        Discard();  // no destructor runs for an object that was never made
        throw;
    }
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() noexcept {
    if (targetFd_ >= 0) {
        ReleaseReserved();
        ::close(targetFd_);
    }
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    targetFd_ = fd_ = -1;
    if (temporary_.empty()) return;
    Forget();
    ::unlink(temporary_.c_str());
    temporary_.clear();
}

void OutputFile::Write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kOutputBufferSize) Flush();
    if (bytes.size() >= kOutputBufferSize) {
        WriteAll(bytes);
    } else {
        if (buffer_.capacity() < kOutputBufferSize) buffer_.reserve(kOutputBufferSize);
        buffer_.append(bytes);
    }
}

void OutputFile::Complete() {
    if (completed_) return;
    Flush();
    completed_ = true;
    if (temporary_.empty()) return;
    if (::fsync(fd_) != 0) Fail(errno);
    renames_ =
        !targetExists_ || (!appends_ && besideTarget_ && !IsMountPoint(target_) && MakeTwin(fd_, temporary_, target_));
    if (!renames_) PrepareInPlace();
}

void OutputFile::Commit() {
    Complete();
    if (temporary_.empty()) return;
    if (renames_) {
        Rename();
    } else if (appends_) {
        AppendInPlace();
    } else {
        OverwriteInPlace();
    }
}

// The file is new, or the new one is its twin: one step replaces it.
void OutputFile::Rename() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(errno);
    Forget();
    temporary_.clear();
    SyncFolder(FolderOf(target_));
}

// Held until the run ends, so that no other run writes the target while its
// old contents are read and the new ones go after them.
void OutputFile::OpenForAppending() {
    targetFd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (targetFd_ < 0) Fail(errno);
    if (::flock(targetFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) FailBecause("Cannot write", subject_, "another run is writing it");
        Fail(errno);
    }
    struct stat info {};
    if (::fstat(targetFd_, &info) != 0) Fail(errno);
    oldLength_ = static_cast<std::uint64_t>(info.st_size);
    blocksBeforeReserving_ = info.st_blocks;
}

// Another run overwriting the same file in place waits until this one's
// commit is done, or this one waits for it, so the file ends as one run's
// whole result. A target appended to is open and locked already.
void OutputFile::PrepareInPlace() {
    if (targetFd_ < 0) {
        targetFd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (targetFd_ < 0) Fail(errno);
        while (::flock(targetFd_, LOCK_EX) != 0) {
            if (errno != EINTR) Fail(errno);
        }
    }
    struct stat before {};
    if (::fstat(targetFd_, &before) != 0) Fail(errno);
    blocksBeforeReserving_ = before.st_blocks;
    if (const int error = ReserveSpace(targetFd_, oldLength_, length_)) Fail(error);
}

int OutputFile::CopyInto(std::uint64_t at) {
    if (::lseek(targetFd_, static_cast<off_t>(at), SEEK_SET) < 0) return errno;
    off_t offset = 0;
    while (static_cast<std::uint64_t>(offset) < length_) {
        const auto step =
            static_cast<std::size_t>(std::min<std::uint64_t>(length_ - static_cast<std::uint64_t>(offset), kCopyStep));
        const ssize_t copied = ::sendfile(targetFd_, fd_, &offset, step);
        if (copied < 0 && errno != EINTR) return errno;
        if (copied == 0) return EIO;  // the temporary file is shorter than what was written to it
    }
    return 0;
}

// The old bytes are never touched, so a failure takes back what was added,
// with the space reserved past the old end, and loses nothing. Signals
// wait, as for an overwrite.
void OutputFile::AppendInPlace() {
    const OverwriteUnderway underway;
    struct stat info {};
    int error = ::fstat(targetFd_, &info) != 0 ? errno : 0;
    const bool changed = error == 0 && static_cast<std::uint64_t>(info.st_size) != oldLength_;
    if (error == 0 && !changed) error = CopyInto(oldLength_);
    if (error == 0 && !changed && ::fsync(targetFd_) != 0) error = errno;
    if (error != 0) static_cast<void>(::ftruncate(targetFd_, static_cast<off_t>(oldLength_)));
    Forget();
    ::unlink(temporary_.c_str());
    temporary_.clear();
    if (changed) FailBecause("Cannot write", subject_, "it changed while the run read it");
    if (error != 0) Fail(error);
}

// Space reserved past the end of a file that was not overwritten after all
// is given back; truncating to its own size frees what lies past it.
void OutputFile::ReleaseReserved() const noexcept {
    struct stat now {};
    if (::fstat(targetFd_, &now) == 0 && now.st_blocks > blocksBeforeReserving_) ::ftruncate(targetFd_, now.st_size);
}

// Nothing may stop this half-way, so signals wait until the target is whole.
// Should the system still fail it, the complete new contents are kept in the
// temporary file and the message says where.
void OutputFile::OverwriteInPlace() {
    const OverwriteUnderway underway;
    int error = CopyInto(0);
    if (error == 0 && ::ftruncate(targetFd_, static_cast<off_t>(length_)) != 0) error = errno;
    if (error == 0 && ::fsync(targetFd_) != 0) error = errno;
    if (error != 0) {
        Forget();
        const std::string kept = temporary_;
        temporary_.clear();
        FailOn("Cannot write", subject_ + " (its new contents are in \"" + kept + "\")", error);
    }
    Forget();
    ::unlink(temporary_.c_str());
    temporary_.clear();
    ::close(targetFd_);  // whole now: the lock goes, and the space stays in use
    targetFd_ = -1;
}

void OutputFile::Flush() {
    WriteAll(buffer_);
    buffer_.clear();
}

void OutputFile::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 30));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) Fail(errno);
        bytes.remove_prefix(static_cast<std::size_t>(written));
        length_ += static_cast<std::uint64_t>(written);
    }
}

// Beside the target when it has a name there and its folder allows a new
// one, so that a rename can replace it; otherwise, for a target that exists
// and so can be written in place, in the run's temporary folder.
void OutputFile::CreateTemporary(bool besideAllowed) {
    besideTarget_ = besideAllowed && TryCreateTemporary(TemporaryPrefix(FolderOf(target_), NameOf(target_)) + "XXXXXX");
    if (besideTarget_) return;
    if (!targetExists_) Fail(errno);
    if (!TryCreateTemporary(temporaryFolder_ + "/tamsel-output.XXXXXX")) {
        FailOn("Cannot create", ScratchSubject(temporaryFolder_), errno);
    }
}

// Signals wait while the file is made and registered, so that a handler
// calling RemovePendingOutput() never misses it. A new target gets the
// permissions the umask gives a new file; an existing one keeps its own (set
// by MakeTwin) and its new contents are the owner's alone until then.
bool OutputFile::TryCreateTemporary(std::string pattern) {
    {
        const SignalsHeld held;
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) return false;
        temporary_ = std::move(pattern);
        pendingTemporary.store(temporary_.c_str());
    }
    if (!targetExists_ && ::fchmod(fd_, 0666 & ~CurrentUmask()) != 0) Fail(errno);
    return true;
}

void OutputFile::Forget() noexcept {
    const char* mine = temporary_.c_str();
    pendingTemporary.compare_exchange_strong(mine, nullptr);
}

void OutputFile::Fail(int error) const { FailOn("Cannot write", subject_, error); }

void RemovePendingOutput() noexcept {
    if (const char* temporary = pendingTemporary.exchange(nullptr)) ::unlink(temporary);
}

namespace {

void EndOnSignal(int signal) {
    if (overwriting.load()) {
        deferredSignal.store(signal);
        return;
    }
    RemovePendingOutput();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);  // delivered once the handler returns, with the default action
}

}  // namespace

void RemovePendingOutputOnSignals() {
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        struct sigaction atStart {};
        ::sigaction(signal, nullptr, &atStart);
        if (atStart.sa_handler != SIG_IGN) ::sigaction(signal, &action, nullptr);
    }
    for (const int signal : {SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_IGN);
}

}  // namespace tamsel
