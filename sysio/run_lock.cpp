// flock(2) on the working folder, opened O_RDONLY | O_DIRECTORY | O_CLOEXEC.
#include "sysio/run_lock.hpp"

#include "base/fatal.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace halvorin {

RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}

void RunLock::acquire(const std::string& folder) {
    if (fd_ >= 0) return;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw StartupFailure("Halvorin cannot lock the working folder for this run: " +
                             std::string(std::strerror(errno)));
    }
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            throw StartupFailure("Halvorin is already running in this folder; only one run at a time may use it");
        }
        throw StartupFailure("Halvorin cannot lock the working folder for this run: " +
                             std::string(std::strerror(error)));
    }
    fd_ = fd;
}

}  // namespace halvorin
