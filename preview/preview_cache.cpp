// Cache entries are "HALVORIN PREVIEW 1\n<width> <height>\n", the RGB bytes,
// and the SHA-256 of all that as the last 64 bytes: a torn or altered file
// does not match its hash and is rendered again.
#include "preview/preview_cache.hpp"

#include "preview/sha256.hpp"
#include "base/posix_file.hpp"
#include "base/whole_file.hpp"
#include "sysio/temporary_file.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace halvorin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "HALVORIN PREVIEW 1\n";
constexpr std::string_view kSuffix = ".hpv";
constexpr std::size_t kDigest = 64;
constexpr int kMaxSide = 4096;

}  // namespace

fs::path previewCacheFolder(const char* xdgCacheHome, const char* home) {
    if (xdgCacheHome && xdgCacheHome[0] == '/') return fs::path(xdgCacheHome) / "halvorin";
    if (home && home[0] == '/') return fs::path(home) / ".cache" / "halvorin";
    return {};
}

std::string encodeCacheEntry(const Image& picture) {
    std::string bytes(kMagic);
    bytes += std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
    for (const Rgb& p : picture.pixels) {
        bytes += static_cast<char>(p.r);
        bytes += static_cast<char>(p.g);
        bytes += static_cast<char>(p.b);
    }
    bytes += sha256Hex(bytes);
    return bytes;
}

std::optional<Image> decodeCacheEntry(std::string_view bytes) {
    if (bytes.size() < kMagic.size() + kDigest || !bytes.starts_with(kMagic)) return std::nullopt;
    const std::string_view body = bytes.substr(0, bytes.size() - kDigest);
    if (sha256Hex(body) != bytes.substr(body.size())) return std::nullopt;
    int width = 0;
    int height = 0;
    int consumed = 0;
    const std::string sizes(body.substr(kMagic.size(), std::min<std::size_t>(body.size() - kMagic.size(), 24)));
    if (std::sscanf(sizes.c_str(), "%d %d\n%n", &width, &height, &consumed) != 2 || consumed == 0) return std::nullopt;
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

PreviewCache::PreviewCache(fs::path folder, std::uintmax_t limitBytes)
    : folder_(std::move(folder)), limit_(limitBytes) {}

std::string PreviewCache::keyFor(std::string_view scene, std::string_view settings) {
    Sha256 hash;
    // The settings' length first, so no settings and scene pair can run
    // into another pair with the same bytes.
    hash.add(std::to_string(settings.size()) + ":");
    hash.add(settings);
    hash.add(scene);
    return hash.hexDigest();
}

fs::path PreviewCache::entryPath(const std::string& key) const { return folder_ / (key + std::string(kSuffix)); }

std::optional<Image> PreviewCache::load(const std::string& key) const {
    if (folder_.empty()) return std::nullopt;
    const fs::path path = entryPath(key);
    const auto bytes = readWholeFile(path);
    if (!bytes) return std::nullopt;
    auto picture = decodeCacheEntry(*bytes);
    std::error_code ec;
    if (!picture) {
        fs::remove(path, ec);
        return std::nullopt;
    }
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    return picture;
}

void PreviewCache::store(const std::string& key, const Image& picture) const {
    if (folder_.empty()) return;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return;
    // Written beside the entry and renamed over it: a reader never sees half a file.
    const std::string bytes = encodeCacheEntry(picture);
    const auto failure = replaceFile(entryPath(key).string(),
                                     [&bytes](int fd) { return writeAll(fd, bytes.data(), bytes.size()); });
    if (failure) return;
    trim();
}

void PreviewCache::trim() const {
    struct Entry {
        fs::file_time_type used;
        std::uintmax_t size;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::uintmax_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != kSuffix) continue;
        std::error_code entryError;
        const auto size = fs::file_size(path, entryError);
        const auto used = fs::last_write_time(path, entryError);
        if (entryError) continue;
        entries.push_back({used, size, path});
        total += size;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& entry : entries) {
        if (total <= limit_) break;
        if (fs::remove(entry.path, ec)) total -= entry.size;
    }
}

}  // namespace halvorin
