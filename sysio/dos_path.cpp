// Full DOS paths of names and their lookup, part by part, in the working folder.
#include "sysio/dos_path.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace halvorin {

namespace {

// Turns a DOS name into a full upper-case path, follows that path down from the working folder on
// the host, and opens what it finds. formFullPath works on text alone and resolves ".." there,
// before findOnHost asks the host about one part at a time through matchEntry. The two open
// functions pass their outcome through mapped, which turns host errors into DOS error numbers.
// Faults travel back inside the results; only fullPathOf stops the run.
constexpr std::string_view kRoot = "C:\\";
constexpr std::string_view kRefused = "\"+,:;<=>[]|*?";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isRefused(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte >= 0x7F || kRefused.find(c) != std::string_view::npos;
}

// One part of a path in its DOS form, or nothing when the part is refused.
std::optional<std::string> formPart(std::string_view part) {
    if (part.starts_with("..")) return std::nullopt;  // ".." itself is handled by the caller
    std::string formed;
    bool dotSeen = false;
    std::size_t nameLength = 0;
    for (const char c : part) {
        if (isRefused(c)) return std::nullopt;
        if (c == '.') {
            if (dotSeen) return std::nullopt;
            dotSeen = true;
            formed += '.';
            continue;
        }
        // The ninth character forces the dot: ABCDEFGHIJ becomes ABCDEFGH.IJ. A dot typed after
        // that is a second one, so ABCDEFGHI.J is refused.
        if (!dotSeen && nameLength == 8) {
            dotSeen = true;
            formed += '.';
        }
        // Characters after the dot are not counted, so only the limit on the whole path bounds an
        // extension.
        if (!dotSeen) ++nameLength;
        formed += upper(c);
    }
    if (formed.size() > 1 && formed.back() == '.') formed.pop_back();
    return formed;
}

// Empty parts are dropped, so leading, trailing and doubled separators change nothing. The parts
// are views into the caller's text and must not outlive it.
std::vector<std::string_view> splitParts(std::string_view path, std::string_view separators) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const auto end = path.find_first_of(separators);
        const auto part = path.substr(0, end);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return parts;
}

// Only ASCII letters are folded; other bytes must be equal.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// The name in `folder` that `part` denotes: itself when it exists, else (not
// when `exact`) the first case-insensitive match, else nothing. A folder that
// cannot be looked into is a fault.
PathResult matchEntry(const std::string& folder, const std::string& part, HostAction action, bool exact) {
    struct stat info {};
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
    if (lstat((folder + '/' + part).c_str(), &info) == 0) return {part, 0};
    if (errno != ENOENT) return {"", hostErrorNumber(errno, action)};
    if (exact) return {"", 0};
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return {"", hostErrorNumber(errno, action)};
    std::string best;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!equalIgnoringCase(name, part)) continue;
        // readdir promises no order, so the least name is kept to make the choice repeatable: of
        // Temp.pov and temp.pov, the first wins because T is 0x54 and t is 0x74.
        if (best.empty() || name < best) best = name;
    }
    return {best, 0};
}

// Follows links, so a link to a folder passes; a path whose status cannot be read does not.
bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

PathResult formFullPath(std::string_view name) {
    if (name.empty()) return {"", BadFileNameOrNumber};
    // A drive prefix alone, as in "C:", leaves an empty name with no parts and so gives the root.
    if (name.size() >= 2 && isLetter(name[0]) && name[1] == ':') {
        if (upper(name[0]) != 'C') return {"", DeviceUnavailable};
        name.remove_prefix(2);
    }
    std::vector<std::string> parts;
    for (const std::string_view part : splitParts(name, "\\/")) {
        if (part == ".") continue;
        if (part == "..") {
            // Climbing above the root is refused, not ignored: in A\..\.. the first ".." removes A
            // and the second finds nothing left.
            if (parts.empty()) return {"", BadFileName};
            parts.pop_back();
            continue;
        }
        auto formed = formPart(part);
        if (!formed) return {"", BadFileName};
        parts.push_back(std::move(*formed));
    }
    std::string path(kRoot);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) path += '\\';
        path += parts[i];
    }
    if (path.size() > kLongestFullPath) return {"", BadFileName};
    return {path, 0};
}

std::string fullPathOf(std::string_view name, const CallSite& where) {
    PathResult formed = formFullPath(name);
    if (formed.fault != 0) fatalError(formed.fault, where);
    return std::move(formed.path);
}

PathResult hostPathOf(const std::string& workingFolder, std::string_view dosName, HostAction action) {
    const PathResult full = formFullPath(dosName);
    if (full.fault != 0) return full;
    return findOnHost(workingFolder, full.path, action);
}

bool missingOnHost(const std::string& workingFolder, std::string_view dosName) {
    const PathResult host = hostPathOf(workingFolder, dosName, HostAction::OpenForReading);
    struct stat info {};
    // A fault comes first and gives false, so a name inside a folder that does not exist is not
    // reported as missing. errno is read only after lstat has failed.
    return host.fault == 0 && ::lstat(host.path.c_str(), &info) != 0 && errno == ENOENT;
}

PathResult findOnHost(const std::string& workingFolder, std::string_view fullPath, HostAction action) {
    if (fullPath.starts_with(kRoot)) fullPath.remove_prefix(kRoot.size());
    const auto parts = splitParts(fullPath, "\\");
    std::string host = workingFolder.empty() ? "." : workingFolder;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string part(parts[i]);
        const bool last = i + 1 == parts.size();
        // Folders on the way may match in any case, even for appending. On a case-sensitive host
        // holding data/temp.pov, appending to C:\DATA\TEMP.POV leads to data/TEMP.POV, a new file.
        PathResult match = matchEntry(host, part, action, last && action == HostAction::OpenForAppending);
        if (match.fault != 0) return match;
        if (match.path.empty() && !last) return {"", PathNotFound};
        host += '/';
        host += match.path.empty() ? part : match.path;
        if (!last && !isFolder(host)) return {"", PathNotFound};
    }
    return {host, 0};
}

namespace {

// The error number for a refused openRegularFile; a symbolic link met with
// O_NOFOLLOW is refused like any other file that is not a regular one.
OpenedFile mapped(RegularFile file, int flags, HostAction action) {
    OpenedFile opened;
    opened.info = file.info;
    switch (file.refusal) {
    case RegularFile::Refusal::None: opened.fd = std::move(file.fd); break;
    case RegularFile::Refusal::Open:
        opened.missing = file.error == ENOENT;
        // With O_NOFOLLOW, ELOOP is how the open reports a link as the last part; without it, the
        // error means too many links and is mapped like other failures.
        opened.fault = file.error == ELOOP && (flags & O_NOFOLLOW) != 0 ? PathFileAccessError
                                                                        : hostErrorNumber(file.error, action);
        break;
    case RegularFile::Refusal::Status: opened.fault = hostErrorNumber(file.error, HostAction::Transfer); break;
    case RegularFile::Refusal::NotRegular: opened.fault = PathFileAccessError; break;
    }
    return opened;
}

}  // namespace

OpenedFile openForReading(const std::string& hostPath) {
    return mapped(openRegularFile(hostPath, O_RDONLY), O_RDONLY, HostAction::OpenForReading);
}

OpenedFile openForAppending(const std::string& hostPath, bool create) {
    // Read access is needed because appendStart reads the tail through this descriptor. O_APPEND
    // must stay out: on Linux it makes pwrite add at the end of the file whatever offset it is
    // given, which would defeat the offset used by the signal flush.
    const int flags = O_RDWR | O_NOFOLLOW | (create ? O_CREAT : 0);
    return mapped(openRegularFile(hostPath, flags), flags, HostAction::OpenForAppending);
}

}  // namespace halvorin
