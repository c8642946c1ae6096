// The highlight and its keys: the program's one interactive loop.
#include "app/program.hpp"

#include "app/catalogue_grid.hpp"
#include "app/preview.hpp"
#include "base/numbers.hpp"

namespace halvorin {

namespace {

// The highlight. Invariant: row and column are the grid place of index.
struct Cursor {
    float row = grid::kFirstRow;
    float column = grid::kFirstColumn;
    float index = 1;
    float count = 0;
};

void drawLabel(Program& program, const Cursor& cursor, int background) {
    Console& con = program.console;
    con.setColor(colour::Magenta, background);
    con.locate(toWhole(cursor.row), toWhole(cursor.column));
    con.printText(program.catalogue.label(toWhole(cursor.index)));
}

void moveUp(Cursor& c) {
    if (c.index == 1) return;
    c.row = c.row - 1;
    if (c.row == grid::kFirstRow - 1) {
        c.column = c.column - grid::kColumnStep;
        c.row = grid::kLastRow;
    }
    c.index = c.index - 1;
}

void moveLeft(Cursor& c) {
    if (c.column == grid::kFirstColumn) return;
    c.column = c.column - grid::kColumnStep;
    c.index = c.index - grid::kPerColumn;
}

// The guard adds kRightReach (22), not kPerColumn (20): the last two objects
// are never reached by Right.
void moveRight(Cursor& c) {
    if (c.index + grid::kRightReach > c.count) return;
    c.column = c.column + grid::kColumnStep;
    c.index = c.index + grid::kPerColumn;
}

void moveDown(Cursor& c) {
    if (c.index + 1 > c.count) return;
    c.row = c.row + 1;
    if (c.row == grid::kLastRow + 1) {
        c.row = grid::kFirstRow;
        c.column = c.column + grid::kColumnStep;
    }
    c.index = c.index + 1;
}

// The keys that only the --preview run has. Each leaves the highlight (or
// the page's own) drawn and is followed by the next key.
bool isPreviewKey(const KeyCode& key) {
    return key == extendedKey(scan::F2) || key == extendedKey(scan::F5) || key == extendedKey(scan::PgDn) ||
           key == extendedKey(scan::PgUp) || key == characterKey(control::Backspace);
}

Cursor cursorAt(int index, float count) {
    Cursor c;
    c.row = static_cast<float>(grid::row(index));
    c.column = static_cast<float>(grid::column(index));
    c.index = static_cast<float>(index);
    c.count = count;
    return c;
}

// The next key; meanwhile the background render of the --preview run is
// started and looked after, between keys: a key that waits goes first.
KeyCode nextKey(Program& program) {
    Console& con = program.console;
    BackgroundRender& background = program.background;
    for (;;) {
        KeyCode key = con.pollKey();
        if (!key.empty()) return key;
        if (background.waiting()) {
            background.startWaiting();
            continue;
        }
        if (!background.running()) return con.waitKey();
        con.waitForEventOr(background.descriptor(), background.waitMs());
        background.service();
        // Unconfined, POV-Ray may have changed the terminal's modes through
        // its path: once it has ended, the program's own are set again.
        if (!background.running()) con.keepModes();
    }
}

// The background render ends with the loop, however the loop ends.
struct BackgroundEnd {
    BackgroundRender& background;
    ~BackgroundEnd() { background.stop(); }
};

}  // namespace

void runHighlightLoop(Program& program) {
    Console& con = program.console;
    const BackgroundEnd backgroundEnd{program.background};
    // A count that rounds to 0 leaves the table without item 1: there is
    // nothing to highlight, move or insert, and only Escape does anything.
    bool empty = program.catalogue.lastItem() < 1;
    Cursor cursor;
    cursor.count = program.catalogue.declaredCount;
    for (;;) {
        if (!empty) drawLabel(program, cursor, colour::LightCyan);
        KeyCode key = nextKey(program);
        // In preview mode F2 and F5 show a picture and bring the screen back
        // as it was, highlight included; PgDn and PgUp turn the page, each
        // page with its own highlight; Backspace takes the newest insert
        // back. The next key is handled as usual.
        while (program.previewMode && isPreviewKey(key)) {
            if (!empty && key == extendedKey(scan::F2)) previewObject(program, toWhole(cursor.index));
            if (key == extendedKey(scan::F5)) previewScene(program);
            if (key == extendedKey(scan::PgDn) || key == extendedKey(scan::PgUp)) {
                const int step = key == extendedKey(scan::PgDn) ? 1 : -1;
                if (turnPage(program, step, toWhole(cursor.index))) {
                    empty = program.catalogue.lastItem() < 1;
                    const Page& page = program.pages.list[program.pages.current];
                    cursor = cursorAt(empty ? 1 : page.highlighted, program.catalogue.declaredCount);
                    if (!empty) drawLabel(program, cursor, colour::LightCyan);
                }
            }
            if (key == characterKey(control::Backspace)) takeBackLast(program);
            key = nextKey(program);
        }
        if (!empty) {
            drawLabel(program, cursor, colour::Black);
            if (key == extendedKey(scan::Up)) moveUp(cursor);
            if (key == extendedKey(scan::Left)) moveLeft(cursor);
            if (key == extendedKey(scan::Right)) moveRight(cursor);
            if (key == extendedKey(scan::Down)) moveDown(cursor);
            if (key == characterKey(control::Enter)) {
                if (program.previewMode) {
                    insertAndConfirm(program, toWhole(cursor.index));
                } else {
                    insertSnippet(program, toWhole(cursor.index));
                }
            }
        }
        if (key == characterKey(control::Escape)) break;
    }
    if (empty) con.setColor(colour::Magenta, colour::Black);
}

}  // namespace halvorin
