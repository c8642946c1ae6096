// The render folder's lock is flock(2) on the folder's own descriptor: it
// needs no file in the folder, it is not handed to POV-Ray (close-on-exec)
// and it goes with the last descriptor of the run, SIGKILL included. A
// sweep takes the lock of a folder before it removes it; a run that finds
// its new folder gone once it holds the lock (a sweep removed it in the
// meantime) makes another.
#include "preview/render_files.hpp"

#include "base/signals_held.hpp"
#include "picture/ppm.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

namespace {

constexpr std::size_t kHeaderRoom = 4096;
constexpr int kMakeTries = 3;
// Deeper than anything a render folder ever held.
constexpr int kDeepestRemoval = 16;

bool copyInto(std::array<char, PATH_MAX>& to, const std::string& from) {
    if (from.size() >= to.size()) return false;
    std::memcpy(to.data(), from.data(), from.size() + 1);
    return true;
}

// Everything beneath the folder open at fd, through descriptors only: a
// link is removed, never followed. False when something stayed.
bool removeContents(int fd, int depth) {
    const int listed = ::dup(fd);
    if (listed < 0) return false;
    DIR* dir = ::fdopendir(listed);
    if (dir == nullptr) {
        ::close(listed);
        return false;
    }
    bool all = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0) continue;
        if (errno != EISDIR && errno != EPERM) {
            all = false;
            continue;
        }
        const int sub = ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool emptied = sub >= 0 && depth < kDeepestRemoval && removeContents(sub, depth + 1);
        if (sub >= 0) ::close(sub);
        if (!emptied || ::unlinkat(fd, entry->d_name, AT_REMOVEDIR) != 0) all = false;
    }
    ::closedir(dir);
    return all;
}

}  // namespace

std::string renderFolderBase(const char* tmpdir) {
    struct stat info {};
    // stat follows links, so a TMPDIR that is a link to a folder is accepted.
    if (tmpdir != nullptr && tmpdir[0] == '/' && ::stat(tmpdir, &info) == 0 && S_ISDIR(info.st_mode)) return tmpdir;
    return "/tmp";
}

RenderFolder::~RenderFolder() {
    // The table's entry goes last: a signal meanwhile removes the rest.
    if (!path_.empty()) {
        for (int i = 0; i < signalPaths_.count; ++i) ::unlink(signalPaths_.entries[static_cast<std::size_t>(i)].data());
        if (::rmdir(path_.c_str()) != 0 && errno == ENOTEMPTY && lock_.valid() && removeContents(lock_.get(), 0)) {
            ::rmdir(path_.c_str());
        }
    }
    cleanup_.reset();
}

Errno RenderFolder::make(const std::string& base) {
    for (int tries = 0;; ++tries) {
        std::string pattern = base + "/" + std::string(kRenderFolderPrefix) + "XXXXXX";
        // No signal between the folder's making and its entry in the
        // cleanup table: a signal that ends the program removes it or
        // finds it not made.
        const AllSignalsHeld held;
        if (::mkdtemp(pattern.data()) == nullptr) return errno;
        UniqueFd lock(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!lock.valid()) {
            const Errno error = errno;
            ::rmdir(pattern.c_str());
            return error;
        }
        // Not waited for, with the signals held: a lock already taken is a
        // sweep's, which removes the folder; so is a folder gone once the
        // lock is ours. Either way another one.
        struct stat info {};
        const bool ours = ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(lock.get(), &info) == 0 &&
                          info.st_nlink > 0;
        if (!ours) {
            if (tries + 1 < kMakeTries) continue;
            return EAGAIN;
        }
        path_ = std::move(pattern);
        lock_ = std::move(lock);
        // A path too long for the table is left to the ordinary removal.
        if (copyInto(signalPaths_.folder, path_)) cleanup_.emplace(&RenderFolder::removeForSignal, &signalPaths_);
        return 0;
    }
}

Errno RenderFolder::enter(std::string_view name) {
    if (signalPaths_.count >= kMostEntries) return EMFILE;
    const std::string full = path_ + "/" + std::string(name);
    if (!copyInto(signalPaths_.entries[static_cast<std::size_t>(signalPaths_.count)], full)) return ENAMETOOLONG;
    signalPaths_.count = signalPaths_.count + 1;
    return 0;
}

Errno RenderFolder::put(std::string_view name, std::string_view bytes) {
    if (const Errno error = enter(name)) return error;
    RegularFile file = openRegularFile(path_ + "/" + std::string(name), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (file.refusal != RegularFile::Refusal::None) return file.error != 0 ? file.error : EEXIST;
    if (const Errno error = writeAll(file.fd.get(), bytes.data(), bytes.size())) return error;
    return file.fd.close();
}

Errno RenderFolder::link(std::string_view name, const std::string& target) {
    if (const Errno error = enter(name)) return error;
    return ::symlink(target.c_str(), (path_ + "/" + std::string(name)).c_str()) == 0 ? 0 : errno;
}

void RenderFolder::removeForSignal(void* paths) noexcept {
    // Whole, whatever is in it: a folder of an older run's layout too.
    removeFolderForSignal(static_cast<const SignalPaths*>(paths)->folder.data());
}

int removeEndedRenderFolders(const std::string& base) {
    const UniqueFd baseFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!baseFd.valid()) return 0;
    const int listed = ::dup(baseFd.get());
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (dir == nullptr) {
        if (listed >= 0) ::close(listed);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!std::string_view(entry->d_name).starts_with(kRenderFolderPrefix)) continue;
        const UniqueFd folder(::openat(baseFd.get(), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
            continue;
        }
        // Held: its run lives.
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (removeContents(folder.get(), 0) && ::unlinkat(baseFd.get(), entry->d_name, AT_REMOVEDIR) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

std::size_t largestPicture(int width, int height) {
    return kHeaderRoom + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 6;
}

bool pictureIsWhole(std::string_view bytes) {
    const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto header = readPpmHeader(file);
    return header && bytes.size() >= header->fileSize();
}

RenderedPicture renderedPicture(std::string_view bytes, int width, int height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (bytes.empty()) return {std::nullopt, "POV-Ray sent no picture"};
    if (bytes.size() > largestPicture(width, height)) {
        return {std::nullopt, "POV-Ray's picture is too large for " + size + " pixels"};
    }
    const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto header = readPpmHeader(file);
    if (!header) return {std::nullopt, "POV-Ray's picture is not a PPM picture"};
    if (header->width != width || header->height != height) {
        return {std::nullopt, "POV-Ray's picture is " + std::to_string(header->width) + " x " +
                                  std::to_string(header->height) + " pixels, not " + size};
    }
    if (header->fileSize() != bytes.size()) return {std::nullopt, "POV-Ray's picture is not as long as its header says"};
    auto picture = decodePpm(file);
    if (!picture) return {std::nullopt, "POV-Ray's picture is not a PPM picture"};
    return {std::move(picture), {}};
}

}  // namespace halvorin
