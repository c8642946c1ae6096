// Host errno values mapped onto the system's error numbers.
#include "sysio/host_errors.hpp"

#include "base/fatal.hpp"

#include <array>
#include <cerrno>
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

}  // namespace

int hostErrorNumber(int error, HostAction action) {
    for (const auto& [host, number] : kHostErrors) {
        if (host == error) return number;
    }
    return action == HostAction::OpenForReading ? FileNotFound : PathFileAccessError;
}

}  // namespace halvorin
