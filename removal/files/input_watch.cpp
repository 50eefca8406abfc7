#include "removal/files/input_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "removal/base/removal_error.h"

namespace tamsel {

namespace {

// Mappings guarded at once: a run maps one input.
constexpr std::size_t kGuarded = 8;

// Read by the signal handler, which can read no more than atomics.
struct Guarded {
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::size_t> size{0};
};
Guarded guarded[kGuarded];
std::atomic<unsigned> faults{0};
std::uintptr_t pageSize = 4096;
struct sigaction before {};

// A fault in a guarded mapping gets a page of zeros in place of the one the
// file lost, and the access runs again; any other fault goes to whatever
// handled SIGBUS before, or ends the program as it would have.
void OnBusError(int, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (const Guarded& mapping : guarded) {
        const std::uintptr_t start = mapping.start.load();
        if (start == 0 || at < start || at - start >= mapping.size.load()) continue;
        ::mmap(reinterpret_cast<void*>(at / pageSize * pageSize), pageSize, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        faults.fetch_add(1);
        return;
    }
    ::sigaction(SIGBUS, &before, nullptr);
}

void InstallHandler() {
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &before);
}

}  // namespace

bool GuardMapping(const void* address, std::size_t size) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
    for (Guarded& mapping : guarded) {
        std::uintptr_t free = 0;
        if (!mapping.start.compare_exchange_strong(free, reinterpret_cast<std::uintptr_t>(address))) continue;
        mapping.size.store(size);
        return true;
    }
    return false;
}

void UnguardMapping(const void* address) noexcept {
    for (Guarded& mapping : guarded) {
        if (mapping.start.load() != reinterpret_cast<std::uintptr_t>(address)) continue;
        mapping.size.store(0);
        mapping.start.store(0);
    }
}

InputWatch::InputWatch(int fd, std::string subject)
    : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), subject_(std::move(subject)), faultsBefore_(faults.load()) {
    if (fd_ < 0 || ::fstat(fd_, &opened_) != 0) FailOn("Cannot read", subject_, errno);
}

InputWatch::~InputWatch() {
    if (fd_ >= 0) ::close(fd_);
}

InputWatch::InputWatch(InputWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      subject_(std::move(other.subject_)),
      opened_(other.opened_),
      faultsBefore_(other.faultsBefore_) {}

InputWatch& InputWatch::operator=(InputWatch&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(subject_, other.subject_);
    std::swap(opened_, other.opened_);
    std::swap(faultsBefore_, other.faultsBefore_);
    return *this;
}

void InputWatch::Check() const {
    if (fd_ < 0) return;
    struct stat now {};
    const bool same = ::fstat(fd_, &now) == 0 && now.st_size == opened_.st_size &&
                      now.st_mtim.tv_sec == opened_.st_mtim.tv_sec &&
                      now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec && faults.load() == faultsBefore_;
    if (!same) FailForChange(subject_);
}

}  // namespace tamsel
