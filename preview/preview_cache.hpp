// Rendered previews kept on disk, keyed by a hash of the exact scene bytes
// and the render settings, within a size limit (the oldest go first).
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
    // An empty folder gives a cache that keeps nothing.
    PreviewCache(std::filesystem::path folder, std::uintmax_t limitBytes = kPreviewCacheLimit);

    // 64 hexadecimal digits naming the picture of this scene at these settings.
    static std::string keyFor(std::string_view scene, std::string_view settings);

    // The kept picture; nothing when there is none or it is damaged (a
    // damaged entry is removed). A hit counts as a use for the limit.
    std::optional<Image> load(const std::string& key) const;
    // Keeps the picture, then removes the least recently used entries until
    // the folder is within the limit. A cache that cannot be written is
    // skipped without a word: the preview works without it.
    void store(const std::string& key, const Image& picture) const;

    std::filesystem::path entryPath(const std::string& key) const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    void trim() const;

    std::filesystem::path folder_;
    std::uintmax_t limit_;
};

// The bytes of an entry and their reading back (nothing when damaged).
std::string encodeCacheEntry(const Image& picture);
std::optional<Image> decodeCacheEntry(std::string_view bytes);

}  // namespace halvorin
