// The shipped library's previews, rendered when the program was built and
// installed beside it, read-only: share/halvorin-previews holds one entry
// for each F2 scene of a shipped object, in the cache's format and named by
// the cache's key, and POVRAY-VERSION, the version of the POV-Ray that
// rendered them. The key holds that version in place of the executable's
// identity the user's cache uses, since the user's POV-Ray is another file
// on another machine: an entry is shown only when the POV-Ray on PATH is of
// that very version, and nothing of it is started to learn that.
#pragma once

#include "picture/image.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

inline constexpr std::string_view kInstalledPreviewsFolder = "halvorin-previews";
inline constexpr std::string_view kPovrayVersionFile = "POVRAY-VERSION";

// The version in the output of `povray --version` ("POV-Ray 3.7.0.10.unofficial"
// gives "3.7.0.10.unofficial"); empty when there is none.
std::string povrayVersionIn(std::string_view versionOutput);

// The key an installed preview is named by: the cache's key of the scene
// with the render settings as described and the POV-Ray version in place
// of the executable's identity.
std::string installedPreviewKey(std::string_view scene, std::string_view settingsDescribed,
                                std::string_view povrayVersion);

// True when the file's bytes hold the version as a word of its own (its
// neighbours neither letters, digits, '.' nor '_'): POV-Ray's executable
// carries the version it prints. Reads at most 64 MB.
bool fileCarriesVersion(const std::filesystem::path& file, std::string_view version);

// Writes the picture as the installed preview of that key in `folder`,
// readable by everyone; false when it cannot be written. For the build's
// prerender, whose previews are installed read-only.
bool writeInstalledPreview(const std::filesystem::path& folder, const std::string& key, const Image& picture);

class InstalledPreviews {
public:
    // The previews in `folder` (empty: none), of width x height pictures.
    InstalledPreviews(std::filesystem::path folder, int width, int height);

    // The version they were rendered by; empty when there are none.
    const std::string& version() const { return version_; }
    // The picture of this scene at these settings, when one was installed,
    // is whole, and the POV-Ray on pathVariable is of the version that
    // rendered it; nothing otherwise.
    std::optional<Image> load(std::string_view scene, std::string_view settingsDescribed,
                              const char* pathVariable) const;

private:
    std::filesystem::path folder_;
    int width_;
    int height_;
    std::string version_;
};

}  // namespace halvorin
