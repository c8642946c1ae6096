// Host errno values mapped onto the system's error numbers.
#include "sysio/host_errors.hpp"

#include "base/fatal.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace halvorin {

namespace {

// The one vocabulary of host errors: for each errno that has a row, the
// system's error number (for a stop) and the words of a reason (for a
// refusal the user can answer); 0 or empty where it has only the one.
// EAGAIN and ETXTBSY are what a lock or a busy executable held by another
// program look like on the host: the sharing conflict of DOS. Several errno
// values share their words: the user needs what to do, not which call
// failed.
struct HostError {
    int error;
    int number;
    std::string_view words;
};

constexpr std::array<HostError, 19> kHostErrors{{
    {ENOENT, FileNotFound, "no such file or folder"},
    {ENOTDIR, PathNotFound, "a part of the path is not a folder"},
    {EISDIR, PathFileAccessError, "that is a folder"},
    {EACCES, PathFileAccessError, "permission denied"},
    {EPERM, PathFileAccessError, "permission denied"},
    {EROFS, PermissionDenied, "the file system is read-only"},
    {EAGAIN, PermissionDenied, {}},
    {ETXTBSY, PermissionDenied, {}},
    {ENOSPC, DiskFull, "the disk is full"},
    {EDQUOT, DiskFull, "the disk is full"},
    {EFBIG, DiskFull, "the disk is full"},
    {EIO, DeviceIOError, {}},
    {ENXIO, DeviceUnavailable, {}},
    {ENODEV, DeviceUnavailable, {}},
    {EMFILE, TooManyFiles, {}},
    {ENFILE, TooManyFiles, {}},
    {ENOMEM, OutOfMemory, {}},
    {ENAMETOOLONG, BadFileName, "the name is too long"},
    {EBUSY, 0, "the file is in use"},
}};

// What an entry that is no regular file is, by its file type.
constexpr std::array<std::pair<unsigned, std::string_view>, 5> kNotAFile{{
    {S_IFLNK, "that is a symbolic link, not a file"},
    {S_IFCHR, "that is a device, not a file"},
    {S_IFBLK, "that is a device, not a file"},
    {S_IFIFO, "that is a named pipe, not a file"},
    {S_IFSOCK, "that is a socket, not a file"},
}};

}  // namespace

int hostErrorNumber(int error, HostAction action) {
    for (const HostError& row : kHostErrors) {
        if (row.error == error && row.number != 0) return row.number;
    }
    return action == HostAction::OpenForReading ? FileNotFound : PathFileAccessError;
}

std::string hostReason(int error) {
    for (const HostError& row : kHostErrors) {
        if (row.error == error && !row.words.empty()) return std::string(row.words);
    }
    return std::strerror(error);
}

std::string notAFileReason(unsigned mode) {
    if (S_ISDIR(mode)) return hostReason(EISDIR);
    for (const auto& [type, words] : kNotAFile) {
        if ((mode & S_IFMT) == type) return std::string(words);
    }
    return "that is not a file";
}

}  // namespace halvorin
