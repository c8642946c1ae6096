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

// EAGAIN and ETXTBSY are what a lock or a busy executable held by another
// program look like on the host: the sharing conflict of DOS.
constexpr std::array<std::pair<int, int>, 18> kHostErrors{{
    {ENOENT, FileNotFound},
    {ENOTDIR, PathNotFound},
    {EISDIR, PathFileAccessError},
    {EACCES, PathFileAccessError},
    {EPERM, PathFileAccessError},
    {EROFS, PermissionDenied},
    {EAGAIN, PermissionDenied},
    {ETXTBSY, PermissionDenied},
    {ENOSPC, DiskFull},
    {EDQUOT, DiskFull},
    {EFBIG, DiskFull},
    {EIO, DeviceIOError},
    {ENXIO, DeviceUnavailable},
    {ENODEV, DeviceUnavailable},
    {EMFILE, TooManyFiles},
    {ENFILE, TooManyFiles},
    {ENOMEM, OutOfMemory},
    {ENAMETOOLONG, BadFileName},
}};

// Several errno values share their words: the user needs what to do, not
// which call failed.
constexpr std::array<std::pair<int, std::string_view>, 11> kHostReasons{{
    {ENOENT, "no such folder"},
    {ENOTDIR, "a part of the path is not a folder"},
    {EISDIR, "that is a folder"},
    {EACCES, "permission denied"},
    {EPERM, "permission denied"},
    {EROFS, "the file system is read-only"},
    {ENOSPC, "the disk is full"},
    {EDQUOT, "the disk is full"},
    {EFBIG, "the disk is full"},
    {ENAMETOOLONG, "the name is too long"},
    {EBUSY, "the file is in use"},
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
    for (const auto& [host, number] : kHostErrors) {
        if (host == error) return number;
    }
    return action == HostAction::OpenForReading ? FileNotFound : PathFileAccessError;
}

std::string hostReason(int error) {
    for (const auto& [host, words] : kHostReasons) {
        if (host == error) return std::string(words);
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
