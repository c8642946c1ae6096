// The catalogue screen end to end, as the real terminal shows it: the grid of
// labels in their colours with the first highlighted, and labels that hold
// terminal control sequences. The moves, the fit rule and odd counts are
// unit tests over a test's terminal (stages_test.cpp).
#include "support/halvorin_run.hpp"

#include "app/catalogue_grid.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace halvorin::e2e {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

std::string objectLabel(int index) {
    char label[16];
    std::snprintf(label, sizeof label, "Object %02d", index);
    return label;
}

Items numberedObjects(int count) {
    Items items;
    for (int i = 1; i <= count; ++i) items.emplace_back(objectLabel(i), "OBJ" + std::to_string(i) + ".DEF");
    return items;
}

// The items whose label is drawn highlighted (background cyan) at its grid
// place, among items 1 to count.
std::vector<int> highlighted(const Screen& screen, int count) {
    std::vector<int> found;
    for (int i = 1; i <= count; ++i) {
        if (pcBackground(screen.at(grid::row(i), grid::column(i))) == 3) found.push_back(i);
    }
    return found;
}

// The number of screen cells a UTF-8 text takes, one a character.
int cellsOf(const std::string& text) {
    int cells = 0;
    for (const char ch : text) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++cells;
    }
    return cells;
}

// Every cell of the text at (row, column) shows it in the given PC colours.
void expectDrawn(const Screen& screen, int row, int column, const std::string& text, int fg, int bg) {
    EXPECT_EQ(screen.text(row, column, cellsOf(text)), text) << "at " << row << "," << column << "\n" << screen.dump();
    for (int c = column; c < column + cellsOf(text); ++c) {
        const Cell& cell = screen.at(row, c);
        EXPECT_EQ(pcForeground(cell), fg) << "foreground at " << row << "," << c << " of \"" << text << "\"";
        EXPECT_EQ(pcBackground(cell), bg) << "background at " << row << "," << c << " of \"" << text << "\"";
    }
}

struct CatalogueRun {
    WorkFolder folder;
    std::unique_ptr<TmuxSession> session;
    Screen intro;

    explicit CatalogueRun(const Items& items) {
        folder.templates();
        folder.catalogue(items);
        start();
    }
    CatalogueRun(const std::string& insertText, const Items& snippets) {
        folder.templates();
        folder.catalogue(snippets);
        folder.write("INSERT.TXT", insertText);
        start();
    }
    void start() {
        session = startHalvorin(folder);
        intro = session->waitForText("Press any key to continue");
        passIntroduction(*session);
    }
};

TEST(CatalogueScreen, LaysTwentyFiveObjectsOutInTheGridWithTheFirstHighlighted) {
    CatalogueRun run(numberedObjects(25));
    const Screen screen =
        run.session->waitFor("item 1 highlighted", [](const Screen& s) { return highlighted(s, 25) == std::vector{1}; });

    expectDrawn(screen, 1, 33, "Halvorin v0.1", 1, 0);
    expectDrawn(screen, 24, 1, "Press <Enter> to insert the highlighted object", 1, 0);
    expectDrawn(screen, 25, 1, "Press Escape to save and exit", 1, 0);
    expectDrawn(screen, 3, 1, "Object 01", 5, 3);
    for (int i = 2; i <= 25; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        expectDrawn(screen, grid::row(i), grid::column(i), objectLabel(i), 5, 0);
    }
    EXPECT_EQ(screen.row(8).substr(26), std::string(54, ' ')) << "nothing after item 25\n" << screen.dump();
    EXPECT_FALSE(screen.cursor.visible);
}

// The escape byte is a glyph: sequences in a label change nothing on the
// terminal. The bell byte sounds and draws nothing.
TEST(CatalogueScreen, ControlSequencesInLabelsAreDrawnAsGlyphs) {
    CatalogueRun run({{"\x1b]0;HACKED\x07title", "A.DEF"}, {"\x1b[2Jclear", "B.DEF"}, {"\x1b[?25hshow", "C.DEF"}});
    const std::string titleBefore = run.intro.title;
    run.session->sendKeys({"Down"});
    const Screen screen = run.session->waitFor(
        "item 2 highlighted", [](const Screen& s) { return highlighted(s, 3) == std::vector{2}; });
    expectDrawn(screen, 3, 1, "\u2190]0;HACKEDtitle", 5, 0);
    expectDrawn(screen, 4, 1, "\u2190[2Jclear", 5, 3);
    expectDrawn(screen, 5, 1, "\u2190[?25hshow", 5, 0);
    expectDrawn(screen, 1, 33, "Halvorin v0.1", 1, 0);
    expectDrawn(screen, 25, 1, "Press Escape to save and exit", 1, 0);
    EXPECT_EQ(screen.title, titleBefore);
    EXPECT_NE(screen.title, "HACKED");
    EXPECT_FALSE(screen.cursor.visible);
}

}  // namespace
}  // namespace halvorin::e2e
