// Rendered previews kept on disk, keyed by a hash of the exact scene bytes
// and everything else the picture depends on, within a size limit (the
// least recently used go first). The folder is the user's alone: made 0700,
// its entries 0600, and not used at all when someone else owns it or may
// write it, since entries planted there would be shown as the user's.
#pragma once

#include "picture/image.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

inline constexpr std::uintmax_t kPreviewCacheLimit = 4u * 1024u * 1024u;

// $XDG_CACHE_HOME/halvorin, else $HOME/.cache/halvorin; empty when neither
// is set (or set to a relative path, which the XDG rules ignore).
std::filesystem::path previewCacheFolder(const char* xdgCacheHome, const char* home);

class PreviewCache {
public:
    // A cache of width x height pictures in `folder`, made when missing. An
    // empty folder gives a cache that keeps nothing, without a word; a
    // folder that cannot be made or is not safe to use gives one that keeps
    // nothing and says why in refusal().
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
    // damaged entry is removed). Only a regular file of exactly the size of
    // an entry is read, never through a link and without waiting. A hit
    // counts as a use for the limit.
    std::optional<Image> load(const std::string& key) const;
    // Keeps the picture, then removes the least recently used entries, but
    // never this one, until the folder is within the limit; anything in the
    // folder named like an entry that is not one is removed first. A cache
    // that cannot be written is skipped: the preview works without it.
    void store(const std::string& key, const Image& picture) const;

    std::filesystem::path entryPath(const std::string& key) const;
    const std::filesystem::path& folder() const { return folder_; }
    // The size of every entry: the header, the pixels and the digest.
    std::uintmax_t entrySize() const;

private:
    void open();
    void trim(const std::filesystem::path& kept) const;

    std::filesystem::path folder_;
    int width_;
    int height_;
    std::uintmax_t limit_;
    bool usable_ = false;
    std::string refusal_;
};

// An entry's file name is its key and this; its size, for pictures of
// width x height: the header, the pixels and the digest.
inline constexpr std::string_view kPreviewEntrySuffix = ".hpv";
std::uintmax_t previewEntrySize(int width, int height);

// The bytes of an entry and their reading back (nothing when damaged).
std::string encodeCacheEntry(const Image& picture);
std::optional<Image> decodeCacheEntry(std::string_view bytes);

}  // namespace halvorin
