// Enter and Backspace of the --preview run: whole inserts into TEMP.POV,
// each remembered with the length TEMP.POV had before it, and taken back
// newest first with one ftruncate once TEMP.POV is known to be unchanged.
#include "app/take_back.hpp"

#include "app/fitted_text.hpp"
#include "app/names.hpp"
#include "app/notice.hpp"
#include "app/preview.hpp"
#include "app/program.hpp"

namespace halvorin {

std::string objectsInScene(int count) {
    return std::to_string(count) + (count == 1 ? " object" : " objects") + " in the scene";
}

void insertAndConfirm(Program& program, int index) {
    SceneInserts& inserts = program.inserts;
    const std::string label = program.catalogue.label(index);
    const InsertedLines lines =
        insertLinesWhole(program.workingFolder, kWorkingFile, ".\\DEF\\" + program.catalogue.snippetName(index));
    // TEMP.POV changed since this run last wrote it (an editor saved it, a
    // copy replaced it): where the earlier inserts stand in it is no longer
    // known, so they can no longer be taken back.
    if (!inserts.made.empty() && lines.before != inserts.left) inserts.made.clear();
    inserts.made.push_back({label, lines.start});
    inserts.left = lines.after;
    ++inserts.inScene;
    showNotice(program.console, fittedAround("Inserted ", label, ": " + objectsInScene(inserts.inScene), kNoticeRoom));
    renderSceneInBackground(program);
}

void takeBackLast(Program& program) {
    SceneInserts& inserts = program.inserts;
    if (inserts.made.empty()) {
        showNotice(program.console, std::string("Nothing to take back: no insert of this run is left in ") + kWorkingFile);
        return;
    }
    const InsertMade& last = inserts.made.back();
    if (const Reason problem = cutSceneBack(program.workingFolder, kWorkingFile, inserts.left, last.start)) {
        showNotice(program.console, fittedAround("Cannot take back ", last.label, std::string(": ") + kWorkingFile + " " + *problem,
                                         kNoticeRoom));
        return;
    }
    --inserts.inScene;
    const std::string label = last.label;
    inserts.made.pop_back();
    showNotice(program.console, fittedAround("Took back ", label, ": " + objectsInScene(inserts.inScene), kNoticeRoom));
    renderSceneInBackground(program);
}

}  // namespace halvorin
