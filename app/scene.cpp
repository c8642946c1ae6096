// The working scene file TEMP.POV: started from the header, one snippet
// appended per Enter, closed with the footer and moved to the typed name.
#include "app/scene_stages.hpp"

#include "app/credits.hpp"
#include "app/fitted_text.hpp"
#include "app/names.hpp"
#include "app/printable.hpp"
#include "app/program.hpp"
#include "console/cp437.hpp"
#include "console/line_entry.hpp"
#include "sysio/dos_path.hpp"
#include "sysio/file_copy.hpp"
#include "sysio/scene_move.hpp"

#include <filesystem>

namespace halvorin {

namespace {

// The files of the working folder that a save must never replace.
const OwnFiles& ownFiles() {
    static const OwnFiles own{{"INSERT.TXT", "NEWPOV.POV", "ENDPOV.POV", "WRENHOLT.PCX"}, {"DEF"}};
    return own;
}

// Neither template is there and TEMP.POV is not either: nothing was ever
// written to it, since an insert or the footer would have made it.
bool neverWritten(const std::string& workingFolder) {
    return missingOnHost(workingFolder, "NEWPOV.POV") && missingOnHost(workingFolder, "ENDPOV.POV") &&
           missingOnHost(workingFolder, kWorkingFile);
}

// The saved scene's path as the screen shows it: the typed name (code page
// 437, as it was typed) under the working folder unless it is absolute,
// with "." and ".." steps resolved.
std::string savedPath(const std::string& workingFolder, const std::string& typed) {
    const std::filesystem::path name(typed);
    const std::filesystem::path full = name.is_absolute() ? name : std::filesystem::path(screenPath(workingFolder)) / name;
    return full.lexically_normal().string();
}

// The host's name for a typed name: the UTF-8 form of the glyphs the screen
// showed for its code page 437 bytes, so the file is named as it was seen.
std::string hostName(std::string_view typed) {
    std::string name;
    for (const char c : typed) name += cp437Utf8(static_cast<std::uint8_t>(c));
    return name;
}

}  // namespace

void seedWorkingFile(Program& program) {
    program.console.clearScreen();
    // Replaces any TEMP.POV left from an earlier run. A missing NEWPOV.POV
    // is passed over (the old file stays and the run goes on); a header that
    // is there but cannot be copied stops the run.
    static_cast<void>(copyFileReplacing(program.workingFolder, "NEWPOV.POV", kWorkingFile));
    program.console.clearScreen();
}

void insertSnippet(Program& program, int index) {
    Channels& files = program.channels;
    files.openAppend(kWorkingFile, 1);
    files.openInput(".\\DEF\\" + program.catalogue.snippetName(index), 2);
    // Line by line, as atEnd, readLine and writeLine would copy them.
    files.copyLines(2, 1);
    files.closeChannel(2);
    files.closeChannel(1);
}

void finishAndSave(Program& program) {
    Console& con = program.console;
    con.clearScreen();
    // A missing ENDPOV.POV adds nothing and the save goes on; a footer that
    // is there but cannot be added stops the run.
    static_cast<void>(appendTextOf(program.workingFolder, "ENDPOV.POV", kWorkingFile));
    con.clearScreen();
    // With no scene there is nothing any name could save: stop at once. The
    // --preview run says why above the report.
    if (program.previewMode && neverWritten(program.workingFolder)) {
        con.printLine(std::string("Nothing was ever written to ") + kWorkingFile + ": no NEWPOV.POV, no ENDPOV.POV, no insert.");
    }
    checkWorkingFile(program.workingFolder, kWorkingFile);
    con.setColor(colour::Blue);
    // The scene stays in TEMP.POV until a move succeeds: a failed save is
    // reported and the name asked for again.
    for (;;) {
        const std::string name = promptLine(con, "Save As what file name -->");
        const Reason problem = moveScene(program.workingFolder, kWorkingFile, hostName(name), ownFiles());
        if (!problem) {
            program.sceneSaved = true;
            program.savedAs = savedPath(program.workingFolder, name);
            program.savedTyped = name;
            return;
        }
        // Fitted to its row: a long name is shortened in its middle.
        con.printLine(fittedAround("Cannot save as \"", name, "\": " + *problem, TextScreen::kColumns));
    }
}

}  // namespace halvorin
