// The installed previews: the version file, the lookup by key, and the
// POV-Ray on PATH recognised by the version its executable carries.
#include "preview/installed_previews.hpp"

#include "preview/preview_cache.hpp"
#include "preview/scene_files.hpp"
#include "sysio/temporary_file.hpp"
#include "sysio/whole_regular_file.hpp"

#include <cerrno>
#include <sys/stat.h>

#include <cctype>
#include <map>

namespace halvorin {

namespace {

constexpr std::size_t kExecutableLimit = 64u * 1024u * 1024u;
constexpr std::size_t kVersionFileLimit = 256;

// The cast matters because fileCarriesVersion() passes raw bytes of an executable here: where char
// is signed, a byte above 127 would be negative, and std::isalnum is undefined for that.
bool isVersionCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_';
}

// Beyond the character set, a version must begin with a digit: "3.7.0.10.unofficial" passes,
// "unofficial" and the empty text do not. The callers rely on the refusal of empty text, since an
// empty string would be found in any file.
bool isVersionText(std::string_view text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front())) == 0) return false;
    for (const char c : text) {
        if (!isVersionCharacter(c)) return false;
    }
    return true;
}

}  // namespace

std::string povrayVersionIn(std::string_view versionOutput) {
    constexpr std::string_view kName = "POV-Ray ";
    for (std::size_t at = versionOutput.find(kName); at != std::string_view::npos;
         at = versionOutput.find(kName, at + 1)) {
        // Only a name at the start of the output or of a line counts. In "about POV-Ray 3.7" a
        // blank stands before the name, so the search goes on to the next occurrence.
        if (at > 0 && versionOutput[at - 1] != '\n' && versionOutput[at - 1] != '\r') continue;
        std::size_t end = at + kName.size();
        while (end < versionOutput.size() && isVersionCharacter(versionOutput[end])) ++end;
        // For "POV-Ray 3.7" at position 0 the name takes 8 characters and end is 11, so 11 - 0 - 8
        // leaves the 3 characters "3.7".
        const std::string_view version = versionOutput.substr(at + kName.size(), end - at - kName.size());
        if (isVersionText(version)) return std::string(version);
    }
    return {};
}

std::string installedPreviewKey(std::string_view scene, std::string_view settingsDescribed,
                                std::string_view povrayVersion) {
    // This wording is part of what the key is made from. Changing it, or what describe() returns,
    // leaves previews already installed under names that load() no longer asks for.
    return PreviewCache::keyFor(scene, std::string(settingsDescribed) + " by POV-Ray " + std::string(povrayVersion));
}

bool fileCarriesVersion(const std::filesystem::path& file, std::string_view version) {
    if (!isVersionText(version)) return false;
    const WholeRegularFile read = readWholeRegularFile(file.string(), kExecutableLimit);
    if (!read.ok()) return false;
    const std::string_view bytes = read.bytes;
    for (std::size_t at = bytes.find(version); at != std::string_view::npos; at = bytes.find(version, at + 1)) {
        const std::size_t end = at + version.size();
        if ((at == 0 || !isVersionCharacter(bytes[at - 1])) && (end == bytes.size() || !isVersionCharacter(bytes[end]))) {
            return true;
        }
    }
    return false;
}

bool writeInstalledPreview(const std::filesystem::path& folder, const std::string& key, const Image& picture) {
    const std::string bytes = encodeCacheEntry(picture);
    const std::filesystem::path entry = folder / (key + std::string(kPreviewEntrySuffix));
    const auto failure = replaceFile(entry.string(), [&bytes](int fd) -> Errno {
        // Set on the open descriptor, so the process's umask does not narrow the mode. An error
        // here is returned before a byte is written and makes the whole call false.
        if (::fchmod(fd, 0644) != 0) return errno;
        return writeAll(fd, bytes.data(), bytes.size());
    });
    return !failure;
}

// Each early return leaves version_ empty, which load() takes as having no previews at all. So a
// missing folder, an unreadable version file or a malformed version needs no error of its own.
InstalledPreviews::InstalledPreviews(std::filesystem::path folder, int width, int height)
    : folder_(std::move(folder)), width_(width), height_(height) {
    if (folder_.empty()) return;
    const WholeRegularFile file = readWholeRegularFile((folder_ / kPovrayVersionFile).string(), kVersionFileLimit);
    if (!file.ok()) return;
    std::string_view text = file.bytes;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (isVersionText(text)) version_ = text;
}

std::optional<Image> InstalledPreviews::load(std::string_view scene, std::string_view settingsDescribed,
                                             const char* pathVariable) const {
    if (version_.empty()) return std::nullopt;
    const std::string key = installedPreviewKey(scene, settingsDescribed, version_);
    const std::filesystem::path entry = folder_ / (key + std::string(kPreviewEntrySuffix));
    const std::uintmax_t largest = largestPreviewEntry(width_, height_);
    const WholeRegularFile file = readWholeRegularFile(entry.string(), static_cast<std::size_t>(largest), Links::Refuse);
    // The picture is read and decoded before POV-Ray is looked at, so a scene without an installed
    // entry never costs a read of the executable.
    if (!file.ok()) return std::nullopt;
    std::optional<Image> picture = decodeCacheEntry(file.bytes, width_, height_);
    if (!picture) return std::nullopt;
    // The executable is read once a run for each POV-Ray met on PATH.
    static std::map<std::string, bool> carries;
    const std::string identity = povrayIdentity(pathVariable);
    if (identity.empty()) return std::nullopt;
    auto known = carries.find(identity);
    if (known == carries.end()) {
        // A false answer is remembered as well, so a POV-Ray of another version is not read again
        // for each scene.
        known = carries.emplace(identity, fileCarriesVersion(povrayExecutable(pathVariable), version_)).first;
    }
    if (!known->second) return std::nullopt;
    return picture;
}

}  // namespace halvorin
