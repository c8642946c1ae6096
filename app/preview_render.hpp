// A preview's picture: taken from the cache, or rendered by POV-Ray as the
// program's running command while the progress screen shows how far it has
// come. Escape cancels the render; every other key is thrown away.
#pragma once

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

// A scene to preview: its name on row 25, its text, the folder its includes
// are looked for in besides POV-Ray's own library, and how its problems are
// placed.
struct PreviewRequest {
    std::string what;
    std::string scene;
    std::string includeFolder;
    ProblemPlace place;
};

struct PreviewPicture {
    std::optional<Image> picture;  // none: message says why
    std::string howLong;           // "rendered in 0.8 s" or "from the cache (0.0 s)"
    std::string message;
};

// A rendered picture is stored in the cache.
PreviewPicture renderPreview(Console& console, const PreviewRequest& request, ProgressScreen& progress);

}  // namespace halvorin
