// The catalogue screen and the highlight loop end to end: the grid of labels,
// the highlight's colours and moves, the fit rule at the right edge, odd
// counts, and labels that hold terminal control sequences.
#include "support/halvorin_run.hpp"

#include "app/catalogue_grid.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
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

// One run walks the highlight through the moves; each step names the key and
// the item the highlight must then be on. A key that must not move is
// followed by one that does, so a wrong move shows in the next step too.
TEST(HighlightLoop, MovesThroughTwentyFiveObjects) {
    CatalogueRun run(numberedObjects(25));
    struct Step {
        const char* key;  // a tmux key name, or "ctrl-break" for the bytes 1b 03
        int item;
    };
    const Step steps[] = {
        {"Up", 1},      {"Left", 1},    {"Right", 21},  {"Up", 20},      {"Down", 21},  {"Left", 1},
        {"Down", 2},    {"Right", 22},  {"Left", 2},    {"Down", 3},     {"Right", 23}, {"Left", 3},
        {"Down", 4},    {"Right", 4},   {"Down", 5},    {"Right", 5},    {"Down", 6},   {"F5", 6},
        {"Home", 6},    {"C-c", 6},     {"ctrl-break", 6}, {"Tab", 6},   {"Down", 7},
    };
    std::string history;
    for (const Step& step : steps) {
        const std::string key = step.key;
        if (key == "ctrl-break") {
            run.session->sendHex("1b 03");
        } else {
            run.session->sendKeys({key});
        }
        history += " " + key;
        const Screen screen = run.session->waitFor(
            "item " + std::to_string(step.item) + " highlighted after" + history,
            [&](const Screen& s) { return highlighted(s, 25) == std::vector{step.item}; });
        ASSERT_EQ(highlighted(screen, 25), std::vector{step.item}) << "after" << history;
    }
    for (int i = 0; i < 20; ++i) run.session->sendKeys({"Down"});
    Screen end = run.session->waitFor("item 25 highlighted after Down to the end",
                                      [](const Screen& s) { return highlighted(s, 25) == std::vector{25}; });
    run.session->sendKeys({"Down", "Right", "Up"});
    end = run.session->waitFor("item 24 highlighted: Down and Right do nothing on item 25",
                               [](const Screen& s) { return highlighted(s, 25) == std::vector{24}; });
    expectDrawn(end, 6, 27, "Object 24", 5, 3);
    expectDrawn(end, 7, 27, "Object 25", 5, 0);
    expectDrawn(end, 3, 1, "Object 01", 5, 0);
    EXPECT_FALSE(end.cursor.visible);
}

// The single characters with the arrows' scan codes are not arrows.
TEST(HighlightLoop, LettersWithTheArrowsCodesDoNotMove) {
    CatalogueRun run(numberedObjects(25));
    run.session->sendKeys({"Down", "Right"});
    run.session->waitFor("item 22 highlighted", [](const Screen& s) { return highlighted(s, 25) == std::vector{22}; });
    run.session->sendText("HKMP");
    run.session->sendKeys({"Down"});
    const Screen screen = run.session->waitFor(
        "item 23 highlighted after H K M P and Down",
        [](const Screen& s) { return highlighted(s, 25) == std::vector{23}; });
    EXPECT_EQ(highlighted(screen, 25), std::vector{23}) << screen.dump();
}

TEST(HighlightLoop, RightNeverMovesWithTwentyTwoObjectsAndOnlyFromTheFirstWithTwentyThree) {
    {
        CatalogueRun run(numberedObjects(22));
        run.session->sendKeys({"Right", "Down", "Right", "Down"});
        const Screen screen = run.session->waitFor(
            "item 3 highlighted", [](const Screen& s) { return highlighted(s, 22) == std::vector{3}; });
        EXPECT_EQ(highlighted(screen, 22), std::vector{3}) << "22 objects\n" << screen.dump();
    }
    {
        CatalogueRun run(numberedObjects(23));
        run.session->sendKeys({"Down", "Right", "Up", "Right"});
        const Screen screen = run.session->waitFor(
            "item 21 highlighted", [](const Screen& s) { return highlighted(s, 23) == std::vector{21}; });
        EXPECT_EQ(highlighted(screen, 23), std::vector{21}) << "23 objects\n" << screen.dump();
    }
}

// Items 42 and 43 start in column 53, items 61 and 62 in column 79. A label
// that does not fit the room left on its row starts on the next row at
// column 1, over the label that was there.
TEST(CatalogueScreen, LabelsTooLongForTheirRowStartOnTheNextRow) {
    Items items = numberedObjects(62);
    const std::string fits28(28, 'F');
    const std::string long30 = "LONG" + std::string(26, 'g');
    items[41].first = fits28;  // item 42, row 4
    items[42].first = long30;  // item 43, row 5
    items[60].first = "ab";    // item 61, row 3
    items[61].first = "xyz";   // item 62, row 4
    CatalogueRun run(items);
    const Screen screen = run.session->waitFor(
        "item 62 drawn", [](const Screen& s) { return s.text(5, 1, 3) == "xyz"; });

    expectDrawn(screen, 4, 53, fits28, 5, 0);
    EXPECT_EQ(screen.text(5, 53, 28), std::string(28, ' ')) << screen.dump();
    expectDrawn(screen, 6, 1, long30, 5, 0);
    expectDrawn(screen, 3, 79, "ab", 5, 0);
    expectDrawn(screen, 5, 1, "xyz", 5, 0);
    EXPECT_EQ(screen.text(5, 4, 6), "ect 03") << "the rest of item 3 stays\n" << screen.dump();
    EXPECT_EQ(screen.text(6, 31, 5), "ct 24") << "the rest of item 24 stays\n" << screen.dump();
}

TEST(CatalogueScreen, ACountOfTwoAndAHalfGivesTwoObjects) {
    CatalogueRun run("2.5\r\nFirst\r\nA.DEF\r\nSecond\r\nB.DEF\r\nThird\r\nC.DEF\r\n",
            {{"", "A.DEF"}, {"", "B.DEF"}, {"", "C.DEF"}});
    run.session->sendKeys({"Down", "Down", "Right", "Up"});
    const Screen screen = run.session->waitFor(
        "item 1 highlighted after Down Down Right Up",
        [](const Screen& s) { return highlighted(s, 3) == std::vector{1}; });
    expectDrawn(screen, 3, 1, "First", 5, 3);
    expectDrawn(screen, 4, 1, "Second", 5, 0);
    EXPECT_FALSE(screen.contains("Third")) << screen.dump();
}

TEST(HighlightLoop, ACountThatRoundsToZeroHighlightsNothingAndEscapeGoesOn) {
    CatalogueRun run("0.4\r\nNever\r\nN.DEF\r\n", {});
    // Nothing here changes the screen, so a short settle before the look;
    // Escape afterwards shows that the keys were read, and an Enter that
    // tried to insert would have stopped the run instead.
    run.session->sendKeys({"Down", "Enter", "Right"});
    run.session->sendText("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Screen waiting = run.session->capture();
    for (int row = 2; row <= 23; ++row) {
        EXPECT_EQ(waiting.row(row), std::string(80, ' ')) << "row " << row << "\n" << waiting.dump();
        for (int column = 1; column <= 80; ++column) {
            ASSERT_NE(pcBackground(waiting.at(row, column)), 3) << row << "," << column << "\n" << waiting.dump();
        }
    }
    run.session->sendKeys({"Escape"});
    const Screen prompt = run.session->waitForText("Save As what file name -->");
    EXPECT_EQ(prompt.text(1, 1, 26), "Save As what file name -->") << prompt.dump();
    EXPECT_EQ(run.folder.read("TEMP.POV"), "HEADER\r\nFOOTER\r\n");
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
