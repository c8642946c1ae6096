// Stage 6: the highlight moved through the catalogue by the keys.
#pragma once

namespace halvorin {

struct Program;

// Until Escape: the arrows move the highlight, Enter inserts, and in the
// --preview run the extra keys preview, turn pages and take back.
void runHighlightLoop(Program& program);

}  // namespace halvorin
