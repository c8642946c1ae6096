// Temporary files: mkostemp in a fixed slot that a signal handler can read.
#include "sysio/temporary_file.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

namespace {

// The paths a signal handler removes. A slot's path is complete before it
// is marked in use, and it is marked free before its path changes.
struct Slot {
    std::array<char, PATH_MAX> path{};
    volatile sig_atomic_t inUse = 0;
};

std::array<Slot, 4> slots;

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Signals are held back while a file is made and its slot filled, so a
// handler sees either no file or a file with its slot.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_{};
};

}  // namespace

TemporaryFile::TemporaryFile(const std::string& folder) {
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/.halvorin-XXXXXX";
    if (pattern.size() >= PATH_MAX) {
        error_ = ENAMETOOLONG;
        return;
    }
    const SignalsHeld held;
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    path_ = pattern;
    // mkostemp makes the file private; the copy gets a new file's usual mode.
    ::fchmod(fd_, creationMode());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].inUse) continue;
        std::memcpy(slots[i].path.data(), path_.c_str(), path_.size() + 1);
        slots[i].inUse = 1;
        slot_ = static_cast<int>(i);
        break;
    }
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    keep();
}

bool TemporaryFile::close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd < 0 || ::close(fd) == 0) return true;
    error_ = errno;
    return false;
}

void TemporaryFile::keep() {
    if (slot_ >= 0) slots[static_cast<std::size_t>(slot_)].inUse = 0;
    slot_ = -1;
    path_.clear();
}

void removeTemporaryFilesForSignal() noexcept {
    for (Slot& slot : slots) {
        if (slot.inUse) ::unlink(slot.path.data());
    }
}

}  // namespace halvorin
