// Rendered previews kept on disk, keyed by a hash of the exact scene bytes
// and everything else the picture depends on. Each picture size has a
// folder of its own (80x48 for half-block cells, the terminal's size for
// pixels), trimmed on its own to a limit, the least recently used first, so
// that moving between terminals never empties another size's folder. The
// pictures are PNG files (libpng), whose checksums also tell a torn or
// altered file. The folders are the user's alone: made 0700, the entries
// 0600, and not used at all when someone else owns one or may write it,
// since entries planted there would be shown as the user's.
#pragma once

#include "picture/image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// The limit of each size's folder. The shipped objects' F2 pictures take
// about 5 KB each in cells (80 x 48), and about 100 KB on average, 290 KB at
// most, at 720 x 480 (the benchmark's cache figures): room for some 26,000
// in cells, and at 720 x 480 for more than 300 even of the largest.
inline constexpr std::uintmax_t kPreviewCacheLimit = 128u * 1024u * 1024u;
// The variable that sets another limit, in whole megabytes (0 keeps nothing).
inline constexpr const char* kCacheLimitVariable = "HALVORIN_CACHE_MB";

// $XDG_CACHE_HOME/halvorin, else $HOME/.cache/halvorin; empty when neither
// is set (or set to a relative path, which the XDG rules ignore).
std::filesystem::path previewCacheFolder(const char* xdgCacheHome, const char* home);
// The limit the variable's value gives (whole megabytes, at most a
// terabyte); the default when it is unset or not such a number.
std::uintmax_t previewCacheLimit(const char* megabytes);

class PreviewCache {
public:
    // A cache of width x height pictures in `folder`'s folder of that size,
    // made when missing. An empty folder gives a cache that keeps nothing,
    // without a word; a folder that cannot be made or is not safe to use
    // gives one that keeps nothing and says why in refusal().
    PreviewCache(std::filesystem::path folder, int width, int height, std::uintmax_t limitBytes = kPreviewCacheLimit);

    // 64 hexadecimal digits naming the picture of this scene at these
    // settings (the render's settings and the POV-Ray that renders).
    static std::string keyFor(std::string_view scene, std::string_view settings);

    bool usable() const { return usable_; }
    // A short line for the user when the folder was refused ("Cache folder
    // not used (others may write it)"); empty otherwise. It names no path, so
    // that row 25 keeps room for the caption after it.
    const std::string& refusal() const { return refusal_; }

    // The kept picture; nothing when there is none or it is damaged (a
    // damaged entry is removed). Only a regular file within an entry's
    // largest size is read, never through a link and without waiting. A
    // hit counts as a use for the limit.
    std::optional<Image> load(const std::string& key) const;
    // Keeps the picture, then removes the least recently used entries of its
    // size, but never this one, until the folder is within the limit;
    // anything in the folder named like an entry that is not one is removed
    // first. A cache that cannot be written is skipped: the preview works
    // without it.
    void store(const std::string& key, const Image& picture) const;

    std::filesystem::path entryPath(const std::string& key) const;
    // The folder of this size's pictures ("80x48").
    const std::filesystem::path& folder() const { return sizeFolder_; }

private:
    void open();
    void trim(const std::filesystem::path& kept) const;

    std::filesystem::path root_;
    std::filesystem::path sizeFolder_;
    int width_;
    int height_;
    std::uintmax_t limit_;
    bool usable_ = false;
    std::string refusal_;
};

// An entry's file name is its key and this.
inline constexpr std::string_view kPreviewEntrySuffix = ".png";
// The largest entry of a width x height picture read back: a PNG of it
// stored without compression, and room for its chunks.
std::uintmax_t largestPreviewEntry(int width, int height);

// The bytes of an entry (a PNG file) and their reading back as a picture
// of width x height (nothing when damaged, another size or not a PNG).
std::string encodeCacheEntry(const Image& picture);
std::optional<Image> decodeCacheEntry(std::string_view bytes, int width, int height);

}  // namespace halvorin
