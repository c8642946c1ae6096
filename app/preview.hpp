// Previews in the terminal: the highlighted object or the scene so far
// rendered by POV-Ray and drawn over the catalogue, in the terminal's own
// pixels (sixel, kitty) where it shows them and in half-block cells
// elsewhere; the catalogue comes back cell for cell on a key. Nothing here
// ends the run or touches TEMP.POV.
#pragma once

#include "picture/image.hpp"

#include <optional>
#include <string>

namespace halvorin {

struct Program;

// F2: the header, the object's snippet as Enter inserts it and the
// program's own framing around it (not the footer), as a scene of its own.
void previewObject(Program& program, int index);
// F5: a copy of TEMP.POV with the footer.
void previewScene(Program& program);
// After an insert: the scene F5 would show, rendered in the background.
void renderSceneInBackground(Program& program);
// A picture of the scene as it is at hand, never rendering: from the cache
// at the size previews are drawn, or installed with the program. With its
// state for a caption ("from the cache", "installed preview", ...).
struct PictureAtHand {
    std::optional<Image> picture;
    std::string state;
    // Rendered at the terminal's size in the background it would be sharper
    // than this, or the only one.
    bool worthRendering = false;
};
// The highlighted object's F2 picture; the scene so far's (F5's).
PictureAtHand objectPictureAtHand(Program& program, int index);
PictureAtHand scenePictureAtHand(Program& program);
// The object's F2 scene rendered in the background at the terminal's size
// (after the scene so far), unless its picture is at hand at that size.
void renderObjectInBackground(Program& program, int index);
// --view: renders the scene file, shows it until a key and ends the run.
// The exit status: 0 when the picture was shown, 1 when the file could not
// be read or the render failed (the one-line reason on standard error).
int viewSceneFile(Program& program, const std::string& path);

}  // namespace halvorin
