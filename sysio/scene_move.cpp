// rename(2) of the scene, with a safe copy when it crosses file systems.
#include "sysio/scene_move.hpp"

#include "sysio/dos_path.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

namespace {

std::string reasonFor(int error) {
    switch (error) {
    case ENOENT: return "no such folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case EISDIR: return "that is a folder";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "the file system is read-only";
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "the disk is full";
    case ENAMETOOLONG: return "the name is too long";
    case EBUSY: return "the file is in use";
    default: return std::strerror(error);
    }
}

std::optional<std::string> hostPathOf(const std::string& folder, std::string_view dosName) {
    const PathResult full = formFullPath(dosName);
    if (full.fault) return std::nullopt;
    const PathResult host = findOnHost(folder, full.path, HostAction::OpenForAppending);
    if (host.fault) return std::nullopt;
    return host.path;
}

std::string joined(const std::string& folder, const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    return folder + "/" + path;
}

// Copies source into a temporary file beside target, flushes it to disk and
// renames it over target. 0 on success, else the errno.
int copyAcross(const std::string& source, const std::string& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    std::string temp = target + ".halvorin-XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int error = 0;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { error = errno; break; }
        if (n == 0) break;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) { error = w < 0 ? errno : ENOSPC; break; }
            done += w;
        }
        if (error) break;
    }
    ::fchmod(out, 0644 & ~[] { const mode_t m = ::umask(0); ::umask(m); return m; }());
    if (!error && ::fsync(out) != 0) error = errno;
    if (::close(out) != 0 && !error) error = errno;
    ::close(in);
    if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return error;
    }
    ::unlink(source.c_str());
    return 0;
}

}  // namespace

std::string moveScene(const std::string& workingFolder, std::string_view workingName, const std::string& target) {
    if (target.empty()) return "the name is empty";
    const auto source = hostPathOf(workingFolder, workingName);
    if (!source || ::access(source->c_str(), F_OK) != 0) return "the working file TEMP.POV is missing";
    const std::string to = joined(workingFolder, target);
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return reasonFor(EISDIR);
    if (::rename(source->c_str(), to.c_str()) == 0) return "";
    if (errno != EXDEV) return reasonFor(errno);
    const int error = copyAcross(*source, to);
    return error ? reasonFor(error) : "";
}

}  // namespace halvorin
