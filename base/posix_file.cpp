// Descriptors, and reads and writes that survive signals.
#include "base/posix_file.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace halvorin {

// Wraps POSIX descriptor calls so that callers get either a finished result or an errno. UniqueFd
// owns a descriptor, with -1 for none. openRegularFile hands one over only once the file has
// passed its checks. The read and write helpers take a plain descriptor, leave its ownership with
// the caller and repeat a call that fails with EINTR. removeFolderForSignal stands apart: it works
// from a path and a stack buffer, since a handler must not allocate.
UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test, a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Errno UniqueFd::close() noexcept {
    // Given up before the close, so even after a failed close the destructor cannot close the same
    // number again.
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
    // From here every refusal closes the descriptor on return; only the last branch moves it into
    // the result. errno is copied into the result before that close can change it.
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
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return errno;
        }
        // With size above zero, a zero result would leave the loop no progress to make.
        if (written == 0) return ENOSPC;
        // A short write moves on by what was taken: 3 of 10 bytes leaves 7 for the next round.
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

Errno pwriteAll(int fd, const void* bytes, std::size_t size, off_t offset) noexcept {
    ssize_t written = -1;
    do {
        written = ::pwrite(fd, bytes, size, offset);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return errno;
    if (static_cast<std::size_t>(written) < size) return ENOSPC;
    return 0;
}

void removeFolderForSignal(const char* folder) noexcept {
    // O_NOFOLLOW makes a symbolic link in the folder's place fail here, so nothing behind it is
    // removed.
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        // struct linux_dirent64: inode, offset, record length, type, name.
        alignas(8) char entries[4096];
        // Bounded: a writer still at work in the folder cannot hold the end.
        for (int pass = 0; pass < 1000; ++pass) {
            const long got = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
            if (got <= 0) break;
            bool removed = false;
            for (long at = 0; at < got;) {
                unsigned short length = 0;
                __builtin_memcpy(&length, entries + at + 16, sizeof length);
                const char* name = entries + at + 19;
                const bool dot = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
                // Plain unlinkat fails on a folder, so the second call tries it as an empty one.
                if (!dot && (::unlinkat(dir, name, 0) == 0 || ::unlinkat(dir, name, AT_REMOVEDIR) == 0)) removed = true;
                at += length;
            }
            // Entries removed while the folder is read may move the rest:
            // read it again from its start until a pass removes nothing.
            if (removed) ::lseek(dir, 0, SEEK_SET);
        }
        ::close(dir);
    }
    ::rmdir(folder);
}

}  // namespace halvorin
