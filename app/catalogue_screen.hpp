// The catalogue screen: its frame, and INSERT.TXT read into the program's
// catalogue with every label drawn at its grid place as soon as it is read
// (the reader itself is sysio/catalogue.hpp's).
#pragma once

namespace halvorin {

class Console;
struct Program;

// The catalogue screen's title and its two rows of keys, in the frame's colour.
void drawCatalogueFrame(Console& con);
// Stage 5 of the run without options.
void showCatalogueScreen(Program& program);

}  // namespace halvorin
