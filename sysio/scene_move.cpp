// rename(2) of the scene, with a safe copy when it crosses file systems.
#include "sysio/scene_move.hpp"

#include "base/posix_file.hpp"
#include "sysio/dos_path.hpp"
#include "sysio/file_copy.hpp"
#include "sysio/host_errors.hpp"
#include "sysio/temporary_file.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

namespace {

// The host path of a name in the working folder, nothing when it is
// refused. The working file is only ever its exact name (OpenForAppending);
// the program's own files it reads are found in any letter case
// (OpenForReading).
std::optional<std::string> pathInFolder(const std::string& folder, std::string_view dosName, HostAction action) {
    PathResult host = hostPathOf(folder, dosName, action);
    if (host.fault) return std::nullopt;
    return std::move(host.path);
}

std::string joined(const std::string& folder, const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    return folder + "/" + path;
}

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

FileId idOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// The folder's own files, each under the words that name it in a refusal:
// the entry itself and, for a link, what it leads to.
struct OwnFile {
    FileId id;
    std::string what;
};

void addIds(std::vector<OwnFile>& out, const std::string& path, const std::string& what) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) out.push_back({idOf(info), what});
    if (::stat(path.c_str(), &info) == 0) out.push_back({idOf(info), what});
}

std::vector<OwnFile> ownFileIds(const std::string& workingFolder, std::string_view workingName,
                                const OwnFiles& own) {
    std::vector<OwnFile> ids;
    if (const auto path = pathInFolder(workingFolder, workingName, HostAction::OpenForAppending)) {
        addIds(ids, *path, "the working file " + std::string(workingName) + " itself");
    }
    for (const std::string& name : own.files) {
        if (const auto path = pathInFolder(workingFolder, name, HostAction::OpenForReading)) addIds(ids, *path, "the program's own " + name);
    }
    namespace fs = std::filesystem;
    for (const std::string& name : own.folders) {
        const auto path = pathInFolder(workingFolder, name, HostAction::OpenForReading);
        if (!path) continue;
        const std::string what = "in " + name + ", the program's own folder";
        std::error_code ec;
        for (fs::recursive_directory_iterator it(*path, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            addIds(ids, it->path().string(), what);
        }
    }
    return ids;
}

// Why the existing entry at `to` may not be replaced; nothing when it may.
Reason refusalFor(const std::string& to, const struct stat& entry, const std::vector<OwnFile>& own) {
    // A link to a folder is named as the folder.
    if (struct stat target {}; S_ISLNK(entry.st_mode) && ::stat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        return notAFileReason(target.st_mode);
    }
    if (!S_ISREG(entry.st_mode)) return notAFileReason(entry.st_mode);
    for (const OwnFile& file : own) {
        if (file.id == idOf(entry)) return "that is " + file.what;
    }
    return std::nullopt;
}

// Copies source into a temporary file in target's folder and puts it in
// target's place (replaceFile), then removes source. Nothing, or why not.
Reason copyAcross(const std::string& source, const std::string& target) {
    const RegularFile in = openRegularFile(source, O_RDONLY | O_NOFOLLOW);
    if (in.refusal == RegularFile::Refusal::NotRegular) return notAFileReason(in.info.st_mode);
    if (!in.fd.valid()) return hostReason(in.error);
    const auto failure = replaceFile(target, [&in](int out) { return streamInto(in.fd.get(), out); });
    if (failure) return hostReason(failure->error);
    ::unlink(source.c_str());
    return std::nullopt;
}

// The working file's host path, or the stop when it is no regular file.
std::string workingFilePath(const std::string& workingFolder, std::string_view workingName, const CallSite& where) {
    const auto path = pathInFolder(workingFolder, workingName, HostAction::OpenForAppending);
    if (!path) fatalError(FileNotFound, where);
    struct stat info {};
    if (::lstat(path->c_str(), &info) != 0) fatalError(hostErrorNumber(errno, HostAction::OpenForReading), where);
    if (!S_ISREG(info.st_mode)) fatalError(PathFileAccessError, where);
    return *path;
}

}  // namespace

void checkWorkingFile(const std::string& workingFolder, std::string_view workingName, const CallSite& where) {
    workingFilePath(workingFolder, workingName, where);
}

Reason moveScene(const std::string& workingFolder, std::string_view workingName, const std::string& target,
                 const OwnFiles& own, const CallSite& where) {
    const std::string source = workingFilePath(workingFolder, workingName, where);
    if (target.empty()) return "the name is empty";
    const std::string to = joined(workingFolder, target);
    struct stat entry {};
    if (::lstat(to.c_str(), &entry) == 0) {
        if (Reason refusal = refusalFor(to, entry, ownFileIds(workingFolder, workingName, own))) return refusal;
    } else if (errno != ENOENT) {
        return hostReason(errno);
    }
    if (::rename(source.c_str(), to.c_str()) == 0) return std::nullopt;
    if (errno != EXDEV) return hostReason(errno);
    return copyAcross(source, to);
}

}  // namespace halvorin
