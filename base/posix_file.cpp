// Descriptors, and reads and writes that survive signals.
#include "base/posix_file.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace halvorin {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

// The old descriptor is closed before the new one is taken over, and a failure of that close is
// dropped. The self-check keeps an object moved onto itself from closing what it holds.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// The field is emptied before the close, so the destructor cannot close the same number again,
// even after a failure, when it may already belong to another file. An empty object gives 0.
Errno UniqueFd::close() noexcept {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0 || ::close(fd) == 0) return 0;
    return errno;
}

RegularFile openRegularFile(const std::string& path, int flags) {
    RegularFile file;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        file.refusal = RegularFile::Refusal::Open;
        file.error = errno;
        return file;
    }
    // Owned from here on, so each refusal below closes the descriptor on return; the errno is
    // stored in the result before that happens.
    UniqueFd opened(fd);
    if (::fstat(fd, &file.info) != 0) {
        file.refusal = RegularFile::Refusal::Status;
        file.error = errno;
    } else if (!S_ISREG(file.info.st_mode)) {
        file.refusal = RegularFile::Refusal::NotRegular;
    } else if (const int status = ::fcntl(fd, F_GETFL); status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        file.refusal = RegularFile::Refusal::Status;
        file.error = errno;
    } else {
        file.fd = std::move(opened);
    }
    return file;
}

ssize_t readSome(int fd, void* bytes, std::size_t size) noexcept {
    ssize_t got = -1;
    do {
        got = ::read(fd, bytes, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

ssize_t preadSome(int fd, void* bytes, std::size_t size, off_t offset) noexcept {
    ssize_t got = -1;
    do {
        got = ::pread(fd, bytes, size, offset);
    } while (got < 0 && errno == EINTR);
    return got;
}

Errno writeAll(int fd, const void* bytes, std::size_t size) noexcept {
    auto at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // The wait ends after 100 ms at the latest and its result is not looked at: the
                // next write decides, and a descriptor that stays full is tried again without
                // limit.
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return errno;
        }
        // A zero count leaves size as it was, so going round again could loop forever.
        if (written == 0) return ENOSPC;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Unlike writeAll, this does not go on after a short write: 3 bytes taken of 8 give ENOSPC, and
// those 3 stay in the file.
Errno pwriteAll(int fd, const void* bytes, std::size_t size, off_t offset) noexcept {
    ssize_t written = -1;
    do {
        written = ::pwrite(fd, bytes, size, offset);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return errno;
    if (static_cast<std::size_t>(written) < size) return ENOSPC;
    return 0;
}

}  // namespace halvorin
