// The highlight and its keys: the program's one interactive loop.
#include "app/program.hpp"

#include "app/preview.hpp"
#include "base/numbers.hpp"

namespace halvorin {

namespace {

// The highlight. Invariant: row and column are the grid place of index.
struct Cursor {
    float row = 3;
    float column = 1;
    float index = 1;
    float count = 0;
};

void drawLabel(Program& program, const Cursor& cursor, int background) {
    Console& con = program.console;
    con.setColor(5, background);
    con.locate(toWhole(cursor.row), toWhole(cursor.column));
    con.printText(program.catalogue.label(toWhole(cursor.index)));
}

void moveUp(Cursor& c) {
    if (c.index == 1) return;
    c.row = c.row - 1;
    if (c.row == 2) {
        c.column = c.column - 26;
        c.row = 22;
    }
    c.index = c.index - 1;
}

void moveLeft(Cursor& c) {
    if (c.column == 1) return;
    c.column = c.column - 26;
    c.index = c.index - 20;
}

// The guard adds 22, not 20: the last two objects are never reached by Right.
void moveRight(Cursor& c) {
    if (c.index + 22 > c.count) return;
    c.column = c.column + 26;
    c.index = c.index + 20;
}

void moveDown(Cursor& c) {
    if (c.index + 1 > c.count) return;
    c.row = c.row + 1;
    if (c.row == 23) {
        c.row = 3;
        c.column = c.column + 26;
    }
    c.index = c.index + 1;
}

}  // namespace

void runHighlightLoop(Program& program) {
    Console& con = program.console;
    // A count that rounds to 0 leaves the table without item 1: there is
    // nothing to highlight, move or insert, and only Escape does anything.
    const bool empty = program.catalogue.lastItem() < 1;
    Cursor cursor;
    cursor.count = program.catalogue.declaredCount;
    for (;;) {
        if (!empty) drawLabel(program, cursor, 11);
        KeyCode key = con.waitKey();
        // In preview mode F2 and F5 show a picture and bring the screen back
        // as it was, highlight included; the next key is handled as usual.
        while (program.previewMode && !empty && (key == extendedKey(scan::F2) || key == extendedKey(scan::F5))) {
            if (key == extendedKey(scan::F2)) previewObject(program, toWhole(cursor.index));
            if (key == extendedKey(scan::F5)) previewScene(program);
            key = con.waitKey();
        }
        if (!empty) {
            drawLabel(program, cursor, 0);
            if (key == extendedKey(scan::Up)) moveUp(cursor);
            if (key == extendedKey(scan::Left)) moveLeft(cursor);
            if (key == extendedKey(scan::Right)) moveRight(cursor);
            if (key == extendedKey(scan::Down)) moveDown(cursor);
            if (key == characterKey(13)) insertSnippet(program, toWhole(cursor.index));
        }
        if (key == characterKey(27)) break;
    }
    if (empty) con.setColor(5, 0);
}

}  // namespace halvorin
