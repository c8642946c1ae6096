// Cache entries are "HALVORIN PREVIEW 1\n<width> <height>\n", the RGB bytes,
// and the SHA-256 of all that as the last 64 bytes: a torn or altered file
// does not match its hash and is rendered again. Every entry of one cache
// has the same size, so anything else in its place is refused unread.
#include "preview/preview_cache.hpp"

#include "base/fatal.hpp"
#include "base/posix_file.hpp"
#include "preview/scene_hash.hpp"
#include "sysio/temporary_file.hpp"
#include "sysio/whole_regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace halvorin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "HALVORIN PREVIEW 1\n";
constexpr std::string_view kSuffix = kPreviewEntrySuffix;
constexpr std::size_t kDigest = 64;
constexpr int kMaxSide = 4096;

std::string sizeLine(int width, int height) { return std::to_string(width) + " " + std::to_string(height) + "\n"; }

}  // namespace

fs::path previewCacheFolder(const char* xdgCacheHome, const char* home) {
    if (xdgCacheHome && xdgCacheHome[0] == '/') return fs::path(xdgCacheHome) / "halvorin";
    if (home && home[0] == '/') return fs::path(home) / ".cache" / "halvorin";
    return {};
}

std::string encodeCacheEntry(const Image& picture) {
    std::string bytes(kMagic);
    bytes += sizeLine(picture.width, picture.height);
    for (const Rgb& p : picture.pixels) {
        bytes += static_cast<char>(p.r);
        bytes += static_cast<char>(p.g);
        bytes += static_cast<char>(p.b);
    }
    bytes += sceneHashHex(bytes);
    return bytes;
}

std::optional<Image> decodeCacheEntry(std::string_view bytes) {
    if (bytes.size() < kMagic.size() + kDigest || !bytes.starts_with(kMagic)) return std::nullopt;
    const std::string_view body = bytes.substr(0, bytes.size() - kDigest);
    if (sceneHashHex(body) != bytes.substr(body.size())) return std::nullopt;
    int width = 0;
    int height = 0;
    int consumed = 0;
    // The size line alone: a scanf newline would also swallow samples that
    // happen to be blanks (a first pixel of grey 32 or 10).
    const std::size_t lineEnd = body.find('\n', kMagic.size());
    if (lineEnd == std::string_view::npos || lineEnd - kMagic.size() > 24) return std::nullopt;
    const std::string sizes(body.substr(kMagic.size(), lineEnd - kMagic.size()));
    if (std::sscanf(sizes.c_str(), "%d %d%n", &width, &height, &consumed) != 2 ||
        static_cast<std::size_t>(consumed) != sizes.size()) {
        return std::nullopt;
    }
    consumed += 1;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    const std::string_view samples = body.substr(kMagic.size() + static_cast<std::size_t>(consumed));
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (samples.size() != 3 * count) return std::nullopt;
    Image picture{width, height, {}};
    picture.pixels.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        picture.pixels.push_back({static_cast<std::uint8_t>(samples[3 * i]), static_cast<std::uint8_t>(samples[3 * i + 1]),
                                  static_cast<std::uint8_t>(samples[3 * i + 2])});
    }
    return picture;
}

PreviewCache::PreviewCache(fs::path folder, int width, int height, std::uintmax_t limitBytes)
    : folder_(std::move(folder)), width_(width), height_(height), limit_(limitBytes) {
    open();
}

void PreviewCache::open() {
    if (folder_.empty()) return;
    // Every missing folder on the way is made 0700, as the XDG rules ask.
    fs::path made;
    for (const fs::path& part : folder_) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            refusal_ = std::string("Cache folder not used (cannot make it: ") + std::strerror(errno) + ")";
            return;
        }
    }
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        refusal_ = "Cache folder not used (not a folder)";
    } else if (info.st_uid != ::geteuid()) {
        refusal_ = "Cache folder not used (not yours)";
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        refusal_ = "Cache folder not used (others may write it)";
    } else {
        // A folder of the user's that others may read (an older cache) is
        // closed to them.
        if ((info.st_mode & 077) != 0) ::chmod(folder_.c_str(), 0700);
        usable_ = true;
    }
}

std::string PreviewCache::keyFor(std::string_view scene, std::string_view settings) {
    SceneHash hash;
    // The settings' length first, so no settings and scene pair can run
    // into another pair with the same bytes.
    hash.add(std::to_string(settings.size()) + ":");
    hash.add(settings);
    hash.add(scene);
    return hash.hexDigest();
}

fs::path PreviewCache::entryPath(const std::string& key) const { return folder_ / (key + std::string(kSuffix)); }

std::uintmax_t previewEntrySize(int width, int height) {
    return kMagic.size() + sizeLine(width, height).size() +
           3u * static_cast<std::uintmax_t>(width) * static_cast<std::uintmax_t>(height) + kDigest;
}

std::uintmax_t PreviewCache::entrySize() const { return previewEntrySize(width_, height_); }

std::optional<Image> PreviewCache::load(const std::string& key) const {
    if (!usable_) return std::nullopt;
    const fs::path path = entryPath(key);
    const WholeRegularFile file = readWholeRegularFile(path.string(), static_cast<std::size_t>(entrySize()), Links::Refuse);
    if (file.problem == WholeRegularFile::Problem::Failed && file.fault == FileNotFound) return std::nullopt;
    std::optional<Image> picture;
    if (file.ok() && file.bytes.size() == entrySize()) picture = decodeCacheEntry(file.bytes);
    if (!picture || picture->width != width_ || picture->height != height_) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    return picture;
}

void PreviewCache::store(const std::string& key, const Image& picture) const {
    if (!usable_ || picture.width != width_ || picture.height != height_ || entrySize() > limit_) return;
    // Written beside the entry and renamed over it: a reader never sees half a file.
    const std::string bytes = encodeCacheEntry(picture);
    const fs::path path = entryPath(key);
    const auto failure = replaceFile(path.string(), [&bytes](int fd) -> Errno {
        if (::fchmod(fd, 0600) != 0) return errno;
        return writeAll(fd, bytes.data(), bytes.size());
    });
    if (failure) return;
    trim(path);
}

void PreviewCache::trim(const fs::path& kept) const {
    struct Entry {
        fs::file_time_type used;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != kSuffix || path == kept) continue;
        std::error_code entryError;
        const fs::file_status status = it->symlink_status(entryError);
        const bool entry = !entryError && fs::is_regular_file(status) && fs::file_size(path, entryError) == entrySize();
        const auto used = fs::last_write_time(path, entryError);
        if (!entry || entryError) {
            ::unlink(path.c_str());
            continue;
        }
        entries.push_back({used, path});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    // The kept entry is one of the folder's; the others go oldest first.
    std::uintmax_t total = (entries.size() + 1) * entrySize();
    for (const Entry& entry : entries) {
        if (total <= limit_) break;
        if (::unlink(entry.path.c_str()) == 0) total -= entrySize();
    }
}

}  // namespace halvorin
