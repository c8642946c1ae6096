// flock(2) on the working folder, opened O_RDONLY | O_DIRECTORY | O_CLOEXEC.
#include "sysio/run_lock.hpp"

#include "base/fatal.hpp"
#include "sysio/host_errors.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>

namespace halvorin {

// Takes an exclusive flock on the folder's descriptor without waiting, and stores the descriptor
// only once the lock is held.
void RunLock::acquire(const std::string& folder) {
    // A repeated call returns at once, even when it names another folder.
    if (folder_.valid()) return;
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        throw StartupFailure("Halvorin cannot lock the working folder for this run: " + hostReason(errno));
    }
    int locked = -1;
    do {
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Copied first, since building the message may overwrite errno.
        const int error = errno;
        if (error == EWOULDBLOCK) {
            throw StartupFailure("Halvorin is already running in this folder; only one run at a time may use it");
        }
        throw StartupFailure("Halvorin cannot lock the working folder for this run: " + hostReason(error));
    }
    // The lock lasts only while this descriptor stays open, so the member takes it over.
    folder_ = std::move(fd);
}

}  // namespace halvorin
