// The files of one render besides POV-Ray itself: its folder (where it is
// made, what the program puts in it, its removal, and the sweep of the
// folders of runs that ended without removing theirs), and the picture
// POV-Ray sends back, checked before a byte of it is believed.
#pragma once

#include "base/cleanup_registry.hpp"
#include "base/outcome.hpp"
#include "base/posix_file.hpp"
#include "picture/image.hpp"

#include <array>
#include <csignal>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// The folder a render's temporary folder goes into: TMPDIR when it is an
// absolute path to a folder, /tmp otherwise (TMPDIR unset, empty, relative,
// missing or a file), so that no TMPDIR ends the run.
std::string renderFolderBase(const char* tmpdir);

// The start of every render folder's name.
inline constexpr std::string_view kRenderFolderPrefix = "halvorin-preview-";

// A render's folder, `halvorin-preview-XXXXXX` in the base: the scene and
// the link to the working folder, nothing else. The run holds a lock on
// the folder itself for as long as it is there, which the kernel lets go
// however the run ends, so that a folder nobody holds belongs to a run that
// has ended. It is removed whole when this goes, and by a signal that ends
// the program (the cleanup table).
class RenderFolder {
public:
    RenderFolder() = default;
    ~RenderFolder();
    RenderFolder(const RenderFolder&) = delete;
    RenderFolder& operator=(const RenderFolder&) = delete;

    // Makes and locks the folder: 0, or the errno.
    [[nodiscard]] Errno make(const std::string& base);
    const std::string& path() const { return path_; }
    // A new file of the folder holding bytes, or a symbolic link in it: 0,
    // or the errno.
    [[nodiscard]] Errno put(std::string_view name, std::string_view bytes);
    [[nodiscard]] Errno link(std::string_view name, const std::string& target);

private:
    static constexpr int kMostEntries = 2;
    using Path = std::array<char, PATH_MAX>;
    // The paths as a signal handler removes them, without allocating.
    struct SignalPaths {
        Path folder{};
        std::array<Path, kMostEntries> entries{};
        volatile sig_atomic_t count = 0;  // entries complete before they count
    };
    static void removeForSignal(void* paths) noexcept;
    [[nodiscard]] Errno enter(std::string_view name);

    std::string path_;
    UniqueFd lock_;
    SignalPaths signalPaths_;
    std::optional<Cleanup> cleanup_;
};

// Removes the render folders in base that belong to runs that have ended
// (SIGKILL, a crash): only folders of the program's own user, each opened
// without following a link, and only one that no run holds; what is in it
// is removed through its descriptor, never through a link. The number
// removed.
int removeEndedRenderFolders(const std::string& base);

// POV-Ray's picture, or the one line that says why it is not shown.
struct RenderedPicture {
    std::optional<Image> picture;
    std::string problem;  // when there is no picture
};

// The most bytes a width x height picture from POV-Ray can take: two-byte
// samples after a header with room for POV-Ray's comments. More is never
// read.
std::size_t largestPicture(int width, int height);

// The binary PPM POV-Ray sent as a picture of exactly width x height, whole
// and no longer than its header says.
RenderedPicture renderedPicture(std::string_view bytes, int width, int height);

// Whether bytes already hold the whole picture their header announces.
bool pictureIsWhole(std::string_view bytes);

}  // namespace halvorin
