// The working scene file TEMP.POV: started from the header, one snippet
// appended per Enter, closed with the footer and moved to the typed name.
#include "app/program.hpp"

#include "console/line_entry.hpp"
#include "sysio/file_copy.hpp"
#include "sysio/scene_move.hpp"

namespace halvorin {

void seedWorkingFile(Program& program) {
    program.console.clearScreen();
    // Replaces any TEMP.POV left from an earlier run; when NEWPOV.POV cannot
    // be read the old file stays and the run goes on.
    copyFileReplacing(program.workingFolder, "NEWPOV.POV", "TEMP.POV");
    program.console.clearScreen();
}

void insertSnippet(Program& program, int index) {
    Channels& files = program.channels;
    files.openAppend("TEMP.POV", 1);
    files.openInput(".\\DEF\\" + program.catalogue.snippetName(index), 2);
    // Line by line, as atEnd, readLine and writeLine would copy them.
    files.copyLines(2, 1);
    files.closeChannel(2);
    files.closeChannel(1);
}

void finishAndSave(Program& program) {
    Console& con = program.console;
    con.clearScreen();
    appendTextOf(program.workingFolder, "ENDPOV.POV", "TEMP.POV");
    con.clearScreen();
    con.setColor(1);
    // The scene stays in TEMP.POV until a move succeeds: a failed save is
    // reported and the name asked for again.
    for (;;) {
        const std::string name = promptLine(con, "Save As what file name -->");
        const std::string problem = moveScene(program.workingFolder, "TEMP.POV", name);
        if (problem.empty()) {
            program.sceneSaved = true;
            return;
        }
        con.printLine("Cannot save as \"" + name + "\": " + problem);
    }
}

}  // namespace halvorin
