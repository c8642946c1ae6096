// A scene whose picture is known pixel for pixel, for the tests of pictures
// in the terminal's pixels: tmux's, and real terminals' under Xvfb.
#pragma once

#include "support/halvorin_run.hpp"

#include <string>

namespace halvorin::e2e {

// An orthographic camera one scene unit a pixel of a 480 x 312 picture
// (the 80 x 24 cells of xterm's 6 x 13 font), and a plane of 3-unit checks
// in orange and azure that glow in their own colours: 0.214 is written out
// as 128 (POV-Ray encodes its output for sRGB), so half-blocks, which
// average the checks, show grey. At another size a check is still a few
// pixels wide, finer than any cell.
inline constexpr const char* kCheckedHeader =
    "#version 3.7;\r\n"
    "global_settings { assumed_gamma 1.0 }\r\n"
    "camera { orthographic location <0, 0, -10> look_at <0, 0, 0> right x * 480 up y * 312 }\r\n"
    "plane { z, 1.5 pigment { checker rgb <1, 0.214, 0> rgb <0, 0.214, 1> scale 3 }\r\n"
    "  finish { emission 1 ambient 0 diffuse 0 } }\r\n";

// The one snippet's text, which adds nothing to the scene.
inline constexpr const char* kNothing = "// nothing";

// A working folder with that header, an empty footer and the one snippet:
// F5 shows the checks.
inline void checkedFolder(const WorkFolder& folder) {
    folder.write("NEWPOV.POV", kCheckedHeader);
    folder.write("ENDPOV.POV", "\r\n");
    folder.write("DEF/NOTHING.DEF", std::string(kNothing) + "\r\n");
    folder.catalogue({{"Nothing", "NOTHING.DEF"}});
}

}  // namespace halvorin::e2e
