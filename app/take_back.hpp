// The inserts of a --preview run: each added to TEMP.POV whole, confirmed on
// row 25, and taken back newest first by Backspace.
#pragma once

#include "sysio/scene_insert.hpp"

#include <string>
#include <vector>

namespace halvorin {

struct Program;

struct InsertMade {
    std::string label;
    off_t start = 0;  // TEMP.POV's length before this insert
};

// Invariant: while `made` is not empty, `left` is TEMP.POV as this run last
// wrote it, and the inserts of `made` stand in it in that order, each from
// its start to the next one's.
struct SceneInserts {
    std::vector<InsertMade> made;
    SceneState left;
    int inScene = 0;  // the objects this run put in the scene and did not take back
};

// "4 objects in the scene", "1 object in the scene".
std::string objectsInScene(int count);

// Enter: the highlighted object of the current page inserted whole and
// confirmed on row 25. The failures of insertSnippet stop the run as they
// do there, TEMP.POV unchanged.
void insertAndConfirm(Program& program, int index);
// Backspace: the newest insert of this run taken back, or the reason why
// not, on row 25. Never stops the run.
void takeBackLast(Program& program);

}  // namespace halvorin
