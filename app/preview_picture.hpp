// Showing a preview: the progress while the picture is made, then the
// picture in half-block cells over rows 1-24 with its caption on row 25, or
// the line that says why there is none; the screen's own cells come back
// at the end.
#pragma once

#include "app/preview_render.hpp"

#include <string>

namespace halvorin {

class Console;

// What a preview ends with.
struct Shown {
    bool picture = false;
    std::string message;  // why there is no picture
};

// The preview of a scene over the screen. With untilKey the picture or the
// failure line stays until a key, which is then thrown away; otherwise only
// a picture waits for one.
Shown showPreview(Console& console, const PreviewRequest& request, bool untilKey);
// A scene that could not be put together: its reason until a key.
void showPreviewFailure(Console& console, const std::string& message);

}  // namespace halvorin
