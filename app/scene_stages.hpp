// The stages that make the scene: TEMP.POV started from the header, a
// snippet inserted, the footer added and the scene saved under its name.
#pragma once

namespace halvorin {

struct Program;

// Stage 4: TEMP.POV as a copy of NEWPOV.POV.
void seedWorkingFile(Program& program);
// Enter in the run without options: the snippet of item `index` appended.
void insertSnippet(Program& program, int index);
// Stage 7: the footer, then the file name asked for until the scene is saved.
void finishAndSave(Program& program);

}  // namespace halvorin
