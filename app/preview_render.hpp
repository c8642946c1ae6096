// A preview's picture: taken from the cache, or rendered by POV-Ray as the
// program's running command while the progress screen shows how far it has
// come. Escape cancels the render; every other key is thrown away.
#pragma once

#include "app/preview_pixels.hpp"
#include "app/preview_progress.hpp"
#include "picture/image.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

class Console;

// Tells POV-Ray's problem in the user's own files (the scene POV-Ray reads
// is the program's, put together from them); empty: told as it is.
using ProblemPlace = std::function<std::string(std::string_view)>;

// The picture at the terminal's size made behind an installed preview that
// is shown drawn larger, to take its place on the screen once it is there.
struct SharperOutcome {
    std::optional<Image> picture;  // none: it could not be made
    std::string howLong;           // "rendered at this terminal's size in 1.2 s"; or why there is none
};

class SharperPicture {
public:
    virtual ~SharperPicture() = default;
    // Starts making it.
    virtual void begin() = 0;
    // A descriptor to wait on (-1: none) and the longest wait before the
    // next look (negative: no limit).
    virtual int descriptor() const = 0;
    virtual int waitMs() const = 0;
    // Looks after the making without waiting; its outcome once it ended.
    virtual std::optional<SharperOutcome> look() = 0;
};

// A scene to preview: its name on row 25, its text, the folder its includes
// are looked for in besides POV-Ray's own library, and how its problems are
// placed, and how the picture is drawn.
struct PreviewRequest {
    std::string what;
    std::string scene;
    std::string includeFolder;
    ProblemPlace place;
    // Whether the cache's refusal has been told (once a run: the flag is
    // the program's); set when the caption tells it.
    bool* cacheRefusalTold = nullptr;
    // How the picture is drawn, and so the size it is rendered at.
    PreviewPixels pixels;
    // The folder of the installed previews, looked in after the cache;
    // empty: none.
    std::string installedPreviews;
    // Called before POV-Ray renders in front: one POV-Ray at a time.
    std::function<void()> makeWay{};
    // Makes the sharper picture of an installed preview drawn larger while
    // it is shown; none: the installed preview stays.
    SharperPicture* sharper = nullptr;
};

struct PreviewPicture {
    std::optional<Image> picture;  // none: message says why
    std::string howLong;           // "rendered in 0.8 s", "from the cache (0.0 s)" or "installed preview (0.0 s)"
    std::string message;
    std::string cacheRefusal;      // to tell before the caption; empty: nothing
    // An installed preview drawn larger in pixels: one rendered at the
    // terminal's size is worth making in the background.
    bool sharperLater = false;
};

// The picture from the picture source (preview/picture_source.hpp): the
// cache, the installed previews, or POV-Ray's render, stored in the cache.
// A scene over the bound is refused unrendered. Nothing thrown on the way
// gets out: it is the message.
PreviewPicture renderPreview(Console& console, const PreviewRequest& request, ProgressScreen& progress);

// "16 MB": the bound on what a preview reads and renders, as it is told.
std::string previewLimitText();

}  // namespace halvorin
