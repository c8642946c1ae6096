// Whole inserts: the scene and the new lines written beside it and renamed
// over it; the take-back's one ftruncate after the identity check.
#include "sysio/scene_insert.hpp"

#include "base/posix_file.hpp"
#include "sysio/append_start.hpp"
#include "sysio/dos_path.hpp"
#include "sysio/file_copy.hpp"
#include "sysio/file_data.hpp"
#include "sysio/host_errors.hpp"
#include "sysio/temporary_file.hpp"
#include "sysio/text_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The new scene as it stands in its place: the rename moves its change
// time, so it is looked at again once it is there; a file that is no longer
// the one made (replaced at once) keeps what was made, which it does not match.
SceneState inPlace(const std::string& path, const SceneState& made) {
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0) return made;
    const SceneState there = SceneState::of(now);
    return there.sameFile(made) ? there : made;
}

}  // namespace

SceneState SceneState::of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool SceneState::operator==(const SceneState& other) const {
    return sameFile(other) && size == other.size && sameTime(modified, other.modified) &&
           sameTime(changed, other.changed);
}

InsertedLines insertLinesWhole(const std::string& workingFolder, std::string_view sceneName,
                               std::string_view snippetName, const CallSite& where) {
    // The scene first, as openAppend would open it, then the snippet.
    const PathResult scenePath = findOnHost(workingFolder, fullPathOf(sceneName, where), HostAction::OpenForAppending);
    if (scenePath.fault != 0) fatalError(scenePath.fault, where);
    const OpenedFile scene = openForAppending(scenePath.path);
    if (scene.fault != 0) fatalError(scene.fault, where);
    const UniqueFd& sceneFd = scene.fd;
    const PathResult snippetPath = findOnHost(workingFolder, fullPathOf(snippetName, where), HostAction::OpenForReading);
    if (snippetPath.fault != 0) fatalError(snippetPath.fault, where);
    const OpenedFile snippet = openForReading(snippetPath.path);
    if (snippet.fault != 0) fatalError(snippet.fault, where);
    const UniqueFd& snippetFd = snippet.fd;

    TextReader reader;
    if (!reader.allocate()) fatalError(OutOfMemory, where);
    reader.begin(textSourceOf(snippetFd.get()));

    InsertedLines left;
    left.before = SceneState::of(scene.info);
    left.start = appendPosition(sceneFd.get(), scene.info.st_size, where);
    const auto failure = replaceFile(scenePath.path, [&](int to) {
        // The descriptor reads from the start: nothing has read it yet.
        if (const Errno error = streamInto(sceneFd.get(), to, left.start)) return error;
        Errno written = 0;
        reader.copyLines(
            [&](std::string_view bytes, bool addLineEnd) {
                written = writeAll(to, bytes.data(), bytes.size());
                if (!written && addLineEnd) written = writeAll(to, "\r\n", 2);
                return written == 0;
            },
            where);
        if (written) return written;
        struct stat made {};
        if (::fstat(to, &made) != 0) return Errno{errno};
        left.after = SceneState::of(made);
        return Errno{0};
    });
    if (failure) stopForFailedReplace(*failure, where);
    left.after = inPlace(scenePath.path, left.after);
    return left;
}

std::string linesAsInserted(std::string_view snippet) {
    // The channels' own text rules, fed from memory.
    TextReader reader;
    if (!reader.allocate()) throw std::bad_alloc();
    std::size_t taken = 0;
    reader.begin([&](char* block, std::size_t size, const CallSite&) {
        const std::size_t n = std::min(size, snippet.size() - taken);
        std::memcpy(block, snippet.data() + taken, n);
        taken += n;
        return n;
    });
    std::string out;
    reader.copyLines(
        [&out](std::string_view bytes, bool addLineEnd) {
            out += bytes;
            if (addLineEnd) out += "\r\n";
            return true;
        },
        CallSite::current());
    return out;
}

// Without a 0x1A, find gives npos and substr returns all the bytes. The result is a view into the
// caller's bytes and must not outlive them.
std::string_view textBeforeEnd(std::string_view bytes) { return bytes.substr(0, bytes.find(kEndOfText)); }

Reason cutSceneBack(const std::string& workingFolder, std::string_view sceneName, SceneState& scene, off_t length) {
    const PathResult path = hostPathOf(workingFolder, sceneName, HostAction::OpenForAppending);
    if (path.fault != 0) return "cannot be found: " + std::string(errorMessage(path.fault));
    const RegularFile file = openRegularFile(path.path, O_RDWR | O_NOFOLLOW);
    if (file.refusal == RegularFile::Refusal::Open) {
        if (file.error == ENOENT) return std::string("is gone");
        if (file.error == ELOOP) return std::string("was replaced since this run wrote it");
        return "cannot be opened: " + hostReason(file.error);
    }
    if (file.refusal == RegularFile::Refusal::Status) return "cannot be read: " + hostReason(file.error);
    const SceneState now = SceneState::of(file.info);
    if (file.refusal == RegularFile::Refusal::NotRegular || !now.sameFile(scene)) {
        return std::string("was replaced since this run wrote it");
    }
    if (now != scene) return std::string("was changed since this run wrote it");
    if (::ftruncate(file.fd.get(), length) != 0) return "cannot be cut: " + hostReason(errno);
    struct stat cut {};
    if (::fstat(file.fd.get(), &cut) == 0) {
        scene = SceneState::of(cut);
    } else {
        // Cut, but its times are unknown: the next take-back is refused.
        scene.size = length;
        scene.changed = {};
    }
    return std::nullopt;
}

}  // namespace halvorin
