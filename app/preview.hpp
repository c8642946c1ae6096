// Previews in the terminal: the highlighted object or the scene so far
// rendered by POV-Ray and drawn over the catalogue, in the terminal's own
// pixels (sixel, kitty) where it shows them and in half-block cells
// elsewhere; the catalogue comes back cell for cell on a key. Nothing here
// ends the run or touches TEMP.POV.
#pragma once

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
// --view: renders the scene file, shows it until a key and ends the run.
// The exit status: 0 when the picture was shown, 1 when the file could not
// be read or the render failed (the one-line reason on standard error).
int viewSceneFile(Program& program, const std::string& path);

}  // namespace halvorin
