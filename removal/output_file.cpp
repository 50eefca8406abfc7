/*
 * Writes output so that the target is replaced whole or not at all. Bytes are buffered into a
 * temporary file made beside the target. Commit flushes that file, syncs it, closes it, renames it
 * over the target and syncs the folder. A process-wide atomic pointer names the current temporary
 * file so that a signal handler can unlink it. CreateTemporary sets that pointer, and Forget
 * clears it only while it still names this object's file.
 */
#include "removal/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tamsel {

namespace {

// Write flushes before the buffer would pass this size. Texts at least this large skip the buffer.
constexpr std::size_t kOutputBufferSize = 1 << 20;

// The temporary file of the output being written, for RemovePendingOutput():
// a signal handler can read no more than an atomic pointer.
std::atomic<const char*> pendingTemporary{nullptr};

mode_t CurrentUmask() {
    // The umask can only be read by setting it, so it is set to 0 and then restored.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The file that writing to `path` should replace: the final target of a
// symbolic link, or the path itself when it does not exist yet.
std::string ResolveTarget(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist yet, and the path is then used as given.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // "out.txt" gives ".", "/out.txt" gives "/", and "a/b/out.txt" gives "a/b".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename is already done; a failure here loses nothing
    ::close(fd);
}

}  // namespace

OutputFile::OutputFile(const std::string& path, DashMeans dash) : subject_(Subject("output", path, dash)) {
    RequirePath(path, "output");
    if (IsStandardStream(path, dash)) {
        fd_ = STDOUT_FILENO;
        // Standard output is not closed by the destructor.
        ownsFd_ = false;
        return;
    }
    target_ = ResolveTarget(path);
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) Fail(EISDIR);
    // Devices and pipes are truncated and written in place. temporary_ stays empty, so Commit only
    // flushes.
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) Fail(errno);
        return;
    }
    const auto slash = target_.find_last_of('/');
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // For example, "/data/out.txt" gets "/data/.out.txt.XXXXXX", where mkostemp fills in the X's.
    // Being in the same folder keeps the rename within one filesystem.
    CreateTemporary(FolderOf(target_) + "/." + name + ".XXXXXX");
    if (exists) {
        [[maybe_unused]] const int ignored = ::fchown(fd_, existing.st_uid, existing.st_gid);  // root only
    }
    // mkostemp creates the file with mode 0600. A new target instead gets 0666 minus the umask, so
    // umask 022 gives 0644.
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (::fchmod(fd_, mode) != 0) {
        const int error = errno;
        ::close(fd_);
        Forget();
        ::unlink(temporary_.c_str());
        Fail(error);
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    // An empty temporary_ means the output was written in place or already renamed.
    if (temporary_.empty()) return;
    Forget();
    ::unlink(temporary_.c_str());
}

void OutputFile::Write(std::string_view bytes) {
    // For example, with 900 KiB buffered and 200 KiB arriving, the buffer is flushed first.
    if (buffer_.size() + bytes.size() > kOutputBufferSize) Flush();
    if (bytes.size() >= kOutputBufferSize) {
        WriteAll(bytes);
    } else {
        if (buffer_.capacity() < kOutputBufferSize) buffer_.reserve(kOutputBufferSize);
        buffer_.append(bytes);
    }
}

void OutputFile::Complete() { Flush(); }

void OutputFile::Commit() {
    Complete();
    if (temporary_.empty()) return;
    if (::fsync(fd_) != 0) Fail(errno);
    const int fd = fd_;
    // fd_ is cleared before close so that the destructor never closes it again, even when close
    // fails.
    fd_ = -1;
    if (::close(fd) != 0) Fail(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(errno);
    Forget();
    // This is cleared only after the rename, so that the destructor does not unlink the file that
    // now holds the target's contents.
    temporary_.clear();
    SyncFolder(FolderOf(target_));
}

void OutputFile::Flush() {
    WriteAll(buffer_);
    buffer_.clear();
}

void OutputFile::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // Each write is capped at 1 GiB. Short writes loop, and EINTR retries.
        const ssize_t written = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 30));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) Fail(errno);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Signals wait while the file is made and registered, so that a handler
// calling RemovePendingOutput() never misses it.
void OutputFile::CreateTemporary(std::string pattern) {
    // Signals are blocked so that no handler runs between mkostemp and publishing the name.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    const int error = errno;
    if (fd_ >= 0) {
        temporary_ = std::move(pattern);
        pendingTemporary.store(temporary_.c_str());
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0) Fail(error);
}

void OutputFile::Forget() {
    const char* mine = temporary_.c_str();
    // Compare-exchange leaves the pointer alone if it names another object's file.
    pendingTemporary.compare_exchange_strong(mine, nullptr);
}

void OutputFile::Fail(int error) const { FailOn("Cannot write", subject_, error); }

void RemovePendingOutput() noexcept {
    // exchange lets only the first caller unlink the file.
    if (const char* temporary = pendingTemporary.exchange(nullptr)) ::unlink(temporary);
}

namespace {

void EndOnSignal(int signal) {
    RemovePendingOutput();
    ::raise(signal);  // delivered once the handler returns, with the default action
}

}  // namespace

void RemovePendingOutputOnSignals() {
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    // SA_RESETHAND restores the default action, so the raised signal ends the program.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace tamsel
