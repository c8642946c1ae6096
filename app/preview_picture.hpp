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
    bool cancelled = false;  // Escape ended the render
    bool sharperLater = false;  // an installed preview drawn larger in pixels
};

// The preview of a scene over the screen. A picture stays until a key,
// which is then thrown away (on a terminal). Without a picture the reason
// is shown on row 25: with notice it stays as a notice that the next key
// takes away (the key then does what it always does); otherwise the screen
// comes back at once.
Shown showPreview(Console& console, const PreviewRequest& request, bool notice);
// A scene that could not be put together: its reason as a notice.
void showPreviewFailure(Console& console, const std::string& message);

}  // namespace halvorin
