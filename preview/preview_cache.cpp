// Cache entries are PNG files written and read by libpng's simplified
// interface, from and into memory: a torn or altered file fails its CRCs and
// is rendered again. Their sizes differ, so the limit sums them.
#include "preview/preview_cache.hpp"

#include "base/fatal.hpp"
#include "base/posix_file.hpp"
#include "preview/scene_hash.hpp"
#include "sysio/host_errors.hpp"
#include "sysio/temporary_file.hpp"
#include "sysio/whole_regular_file.hpp"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace halvorin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = kPreviewEntrySuffix;
// Entries of the layout before folders per size, in the top folder.
constexpr std::string_view kOldSuffix = ".hpv";
constexpr int kMaxSide = 4096;
constexpr std::uintmax_t kMostMegabytes = 1024u * 1024u;

// Why a folder of the cache is not used; empty when it may be.
std::string folderProblem(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "Cache folder not used (not a folder)";
    if (info.st_uid != ::geteuid()) return "Cache folder not used (not yours)";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "Cache folder not used (others may write it)";
    // A folder of the user's that others may read (an older cache) is
    // closed to them.
    if ((info.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
    return {};
}

}  // namespace

fs::path previewCacheFolder(const char* xdgCacheHome, const char* home) {
    if (xdgCacheHome && xdgCacheHome[0] == '/') return fs::path(xdgCacheHome) / "halvorin";
    if (home && home[0] == '/') return fs::path(home) / ".cache" / "halvorin";
    return {};
}

std::uintmax_t previewCacheLimit(const char* megabytes) {
    if (megabytes == nullptr || *megabytes == '\0') return kPreviewCacheLimit;
    std::uintmax_t value = 0;
    for (const char* p = megabytes; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return kPreviewCacheLimit;
        value = value * 10 + static_cast<std::uintmax_t>(*p - '0');
        if (value > kMostMegabytes) return kPreviewCacheLimit;
    }
    return value * 1024u * 1024u;
}

std::string encodeCacheEntry(const Image& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    static_assert(sizeof(Rgb) == 3, "pixels are packed RGB bytes");
    const void* pixels = picture.pixels.data();
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr) == 0) return {};
    std::string bytes(size, '\0');
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr) == 0) return {};
    bytes.resize(size);
    return bytes;
}

std::optional<Image> decodeCacheEntry(std::string_view bytes, int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return std::nullopt;
    // Only a picture of the size asked for is decoded.
    if (image.width != static_cast<png_uint_32>(width) || image.height != static_cast<png_uint_32>(height)) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    Image picture{width, height, std::vector<Rgb>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    if (png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) == 0) return std::nullopt;
    // A warning is a picture libpng had to mend (a damaged ancillary chunk).
    if (image.warning_or_error != 0) return std::nullopt;
    return picture;
}

std::uintmax_t largestPreviewEntry(int width, int height) {
    const std::uintmax_t raw = (3u * static_cast<std::uintmax_t>(width) + 1u) * static_cast<std::uintmax_t>(height);
    return raw + raw / 100 + 64u * 1024u;
}

PreviewCache::PreviewCache(fs::path folder, int width, int height, std::uintmax_t limitBytes)
    : root_(std::move(folder)), width_(width), height_(height), limit_(limitBytes) {
    open();
}

void PreviewCache::open() {
    if (root_.empty()) return;
    sizeFolder_ = root_ / (std::to_string(width_) + "x" + std::to_string(height_));
    // Every missing folder on the way is made 0700, as the XDG rules ask;
    // the size's own only in a top folder that is safe to use.
    const auto make = [this](const fs::path& folder) {
        if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
        refusal_ = "Cache folder not used (cannot make it: " + hostReason(errno) + ")";
        return false;
    };
    fs::path made;
    for (const fs::path& part : root_) {
        made /= part;
        if (!make(made)) return;
    }
    refusal_ = folderProblem(root_);
    if (!refusal_.empty() || !make(sizeFolder_)) return;
    refusal_ = folderProblem(sizeFolder_);
    if (!refusal_.empty()) return;
    usable_ = true;
    // The pictures of the layout before folders per size are of no use now.
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == kOldSuffix) ::unlink(it->path().c_str());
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

fs::path PreviewCache::entryPath(const std::string& key) const { return sizeFolder_ / (key + std::string(kSuffix)); }

std::optional<Image> PreviewCache::load(const std::string& key) const {
    if (!usable_) return std::nullopt;
    const fs::path path = entryPath(key);
    const std::uintmax_t largest = largestPreviewEntry(width_, height_);
    const WholeRegularFile file = readWholeRegularFile(path.string(), static_cast<std::size_t>(largest), Links::Refuse);
    if (file.problem == WholeRegularFile::Problem::Failed && file.fault == FileNotFound) return std::nullopt;
    std::optional<Image> picture;
    if (file.ok()) picture = decodeCacheEntry(file.bytes, width_, height_);
    if (!picture) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    return picture;
}

void PreviewCache::store(const std::string& key, const Image& picture) const {
    if (!usable_ || picture.width != width_ || picture.height != height_) return;
    const std::string bytes = encodeCacheEntry(picture);
    if (bytes.empty() || bytes.size() > limit_) return;
    // Written beside the entry and renamed over it: a reader never sees half a file.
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
        std::uintmax_t size;
        fs::path path;
    };
    std::vector<Entry> entries;
    const std::uintmax_t largest = largestPreviewEntry(width_, height_);
    std::uintmax_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(sizeFolder_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != kSuffix) continue;
        std::error_code entryError;
        const fs::file_status status = it->symlink_status(entryError);
        const std::uintmax_t size = !entryError && fs::is_regular_file(status) ? fs::file_size(path, entryError) : 0;
        const auto used = fs::last_write_time(path, entryError);
        if (entryError || !fs::is_regular_file(status) || size > largest) {
            if (path != kept) ::unlink(path.c_str());
            continue;
        }
        total += size;
        if (path != kept) entries.push_back({used, size, path});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    // The kept entry is one of the folder's; the others go oldest first.
    for (const Entry& entry : entries) {
        if (total <= limit_) break;
        if (::unlink(entry.path.c_str()) == 0) total -= entry.size;
    }
}

}  // namespace halvorin
