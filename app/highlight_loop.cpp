// The highlight and its keys: the program's one interactive loop.
#include "app/highlight_loop.hpp"

#include "app/catalogue_grid.hpp"
#include "app/preview.hpp"
#include "app/program.hpp"
#include "app/scene_stages.hpp"
#include "app/take_back.hpp"
#include "base/numbers.hpp"

#include <algorithm>
#include <cstdint>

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

// What the --preview run does while the user browses, besides the keys.
struct Browse {
    std::size_t page = 0;
    int index = 0;            // the highlighted object; 0: none
    std::int64_t since = 0;   // when the highlight came to it, on the terminal's clock
    bool paneShowsIt = false;
    bool renderAsked = false;
    bool sceneDue = true;      // the pane waits for the scene so far's picture
    bool sceneCaptioned = false;  // and its caption says so
    bool sceneAsked = false;   // its render was asked for since the pane appeared
    int settledSeen = -1;      // the background's renders that had ended when last looked
};

void sceneChanged(Browse& browse) {
    browse.sceneDue = true;
    browse.sceneCaptioned = false;
}

std::string sceneCaption(const Program& program, const std::string& state) {
    const std::string head = "The scene so far: " + objectsInScene(program.inserts.inScene);
    return state.empty() ? head : head + " - " + state;
}

void showObjectInPane(Program& program, int index) {
    PictureAtHand at = objectPictureAtHand(program, index);
    program.pane.showObject(program.console, {program.catalogue.label(index) + ": " + at.state, std::move(at.picture)});
}

// The scene so far's picture in the pane once it is made; its caption
// says it renders meanwhile, over the picture before.
void showSceneInPane(Program& program, Browse& browse) {
    PictureAtHand at = scenePictureAtHand(program);
    if (at.picture) {
        program.pane.showScene(program.console, {sceneCaption(program, {}), std::move(at.picture)});
        browse.sceneDue = false;
    } else if (program.background.hasScene()) {
        program.pane.captionScene(program.console, sceneCaption(program, at.state));
    } else {
        program.pane.showScene(program.console, {sceneCaption(program, at.state), std::nullopt});
        browse.sceneDue = false;
    }
}

// Everything that waits for no key: the pane laid out and drawn, the rested
// highlight's render asked for. Called only when no key waits. The time
// until something falls due, in ms; -1: nothing does.
int tendBrowsing(Program& program, Browse& browse) {
    Console& con = program.console;
    if (!program.previewMode || !con.drawsOnTerminal() || !con.inputIsTerminal()) return -1;
    SidePane& pane = program.pane;
    BackgroundRender& background = program.background;
    // Pictures in pixels follow the cell size the kernel tells (a zoom, a
    // new font), so that none in the pane reaches past its place.
    program.previewPixels.followCells(con);
    if (pane.follow(con, program.previewPixels)) {
        browse.paneShowsIt = false;
        sceneChanged(browse);
    }
    if (pane.shown() && !browse.sceneAsked) {
        browse.sceneAsked = true;
        renderSceneInBackground(program);
    }
    const bool settled = background.settled() != browse.settledSeen;
    browse.settledSeen = background.settled();
    int due = -1;
    const auto dueIn = [&due](std::int64_t ms) {
        const int left = static_cast<int>(std::max<std::int64_t>(0, ms));
        due = due < 0 ? left : std::min(due, left);
    };
    if (browse.index > 0) {
        const std::int64_t rested = con.nowMs() - browse.since;
        if (pane.shown() && (!browse.paneShowsIt || settled)) {
            if (rested >= kPaneRestMs) {
                showObjectInPane(program, browse.index);
                browse.paneShowsIt = true;
            } else {
                dueIn(kPaneRestMs - rested);
            }
        }
        // In pixels, or with the pane, F2 after a rest is sharp from the cache.
        if (!browse.renderAsked && (program.previewPixels.protocol || pane.shown())) {
            if (rested >= kRenderRestMs) {
                browse.renderAsked = true;
                if (objectPictureAtHand(program, browse.index).worthRendering) renderObjectInBackground(program, browse.index);
            } else {
                dueIn(kRenderRestMs - rested);
            }
        }
    }
    // The scene so far is looked up (read and hashed whole) only when a
    // render ended, never on every pass.
    if (pane.shown() && browse.sceneDue) {
        if (settled || !background.hasScene()) {
            showSceneInPane(program, browse);
        } else if (!browse.sceneCaptioned) {
            pane.captionScene(con, sceneCaption(program, "rendering in the background"));
            browse.sceneCaptioned = true;
        }
    }
    return due;
}

// The next key; meanwhile the background render of the --preview run is
// started and looked after, and the pane drawn, between keys: a key that
// waits goes first.
KeyCode nextKey(Program& program, Browse& browse) {
    Console& con = program.console;
    BackgroundRender& background = program.background;
    for (;;) {
        KeyCode key = con.pollKey();
        if (!key.empty()) return key;
        const int due = tendBrowsing(program, browse);
        if (background.waiting()) {
            // The key's answer reaches the screen before POV-Ray is started.
            con.flush();
            background.startWaiting();
            continue;
        }
        if (!background.running()) {
            con.waitForEventOr(-1, due);
            continue;
        }
        con.waitForEventOr(background.descriptor(), due < 0 ? background.waitMs() : std::min(due, background.waitMs()));
        background.service();
        // Once POV-Ray has ended the program's own modes are set again: a
        // second wall behind the filter, which refuses it every terminal ioctl.
        if (!background.running()) con.keepModes();
    }
}

// The background render and the pane end with the loop, however it ends.
struct BackgroundEnd {
    Program& program;
    ~BackgroundEnd() {
        program.background.stop();
        program.pane.remove(program.console);
    }
};

// The highlight came to another object (or another page's).
void highlightMoved(Program& program, Browse& browse, int index, bool empty) {
    const int now = empty ? 0 : index;
    if (now == browse.index && program.pages.current == browse.page) return;
    browse.index = now;
    browse.page = program.pages.current;
    browse.since = program.console.nowMs();
    browse.paneShowsIt = false;
    browse.renderAsked = false;
}

}  // namespace

void runHighlightLoop(Program& program) {
    Console& con = program.console;
    const BackgroundEnd backgroundEnd{program};
    Browse browse;
    // A count that rounds to 0 leaves the table without item 1: there is
    // nothing to highlight, move or insert, and only Escape does anything.
    bool empty = program.catalogue.lastItem() < 1;
    Cursor cursor;
    cursor.count = program.catalogue.declaredCount;
    for (;;) {
        if (!empty) drawLabel(program, cursor, colour::LightCyan);
        highlightMoved(program, browse, toWhole(cursor.index), empty);
        KeyCode key = nextKey(program, browse);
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
            if (key == characterKey(control::Backspace)) {
                takeBackLast(program);
                sceneChanged(browse);
            }
            highlightMoved(program, browse, toWhole(cursor.index), empty);
            key = nextKey(program, browse);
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
                    sceneChanged(browse);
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
