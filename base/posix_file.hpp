// The POSIX calls the file and terminal routines share: a descriptor that
// closes itself, the one open of a regular file, reads and writes that go on
// after a signal interrupts them, and writing all of a buffer. Each call but
// openRegularFile is async-signal-safe.
#pragma once

#include "base/outcome.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

namespace halvorin {

// One open descriptor, closed when the object goes; -1 holds none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // The descriptor, no longer closed by this object.
    int release() { return std::exchange(fd_, -1); }
    // Closes it now: 0, or the errno of the failed close.
    [[nodiscard]] Errno close() noexcept;

private:
    int fd_ = -1;
};

// The size of the blocks every file read and copy moves at a time.
inline constexpr std::size_t kFileBlockSize = 64 * 1024;

// A file opened by openRegularFile: its descriptor and status, or, when it
// was refused, the step that refused it and the errno of that step.
struct RegularFile {
    enum class Refusal {
        None,        // open, a regular file
        Open,        // open(2) failed: `error`
        Status,      // fstat(2) or fcntl(2) on the new descriptor failed: `error`
        NotRegular,  // a folder, a FIFO, a device or a socket (`error` 0)
    };
    UniqueFd fd;
    struct stat info {};
    Refusal refusal = Refusal::None;
    Errno error = 0;
};

// The one open of a file the program reads or grows. `flags` is O_RDONLY
// for reading, or O_RDWR with O_CREAT and O_NOFOLLOW as the caller needs.
// The open never waits (O_NONBLOCK: a FIFO without a writer does not hold
// it), is started again after a signal, closes on exec and never takes a
// terminal as the controlling one; only a regular file is kept, and its
// descriptor reads and writes blocking again, as any other.
RegularFile openRegularFile(const std::string& path, int flags = O_RDONLY);

// read(2) and pread(2), started again when a signal interrupts them: the
// byte count, 0 at the end of the file, or -1 with errno set.
ssize_t readSome(int fd, void* bytes, std::size_t size) noexcept;
ssize_t preadSome(int fd, void* bytes, std::size_t size, off_t offset) noexcept;

// Writes every byte: started again after a signal, and waited out (poll)
// when a non-blocking terminal or pipe is full. 0, or the errno of the
// failure; a write that takes nothing is a full disk (ENOSPC).
[[nodiscard]] Errno writeAll(int fd, const void* bytes, std::size_t size) noexcept;

// pwrite(2) of every byte at `offset`, started again after a signal. 0, or
// the errno; a write that takes nothing, or only part, is a full disk.
[[nodiscard]] Errno pwriteAll(int fd, const void* bytes, std::size_t size, off_t offset) noexcept;

// Removes the folder and every file in it (a folder in it only when it is
// empty), from a signal handler: only open, getdents64, unlinkat and close,
// no allocation. What cannot be removed is left.
void removeFolderForSignal(const char* folder) noexcept;

}  // namespace halvorin
