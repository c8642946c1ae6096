// The cell model of the text screen: fit check, line-full state, scrolling,
// control bytes, tabs, colours and the argument errors.
#include "console/text_screen.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace halvorin {
namespace {

std::string rowText(const TextScreen& s, int row) {
    std::string text;
    for (int c = 1; c <= TextScreen::kColumns; ++c) text += static_cast<char>(s.cell(row, c).ch);
    return text;
}

void fillRows(TextScreen& s) {
    for (int r = 1; r <= TextScreen::kRows; ++r) {
        s.locate(r, 1);
        s.printText("row" + std::to_string(r));
    }
}

int errorOf(void (*f)(TextScreen&)) {
    TextScreen s;
    return test::fatalNumberOf([&] { f(s); });
}

// Where a printed text lands on a screen whose rows are all written: a text
// that does not fit in what is left of its row goes whole to the next one
// (unless it starts in column 1, when it wraps), a text that ends in column
// 80 leaves the line full, and row 25 is outside the text window: a text
// moved off it goes to row 24, which scrolls rows 1 to 24 up by one.
struct PlacementCase {
    const char* name;
    int row, column;
    std::string text;
    int drawnRow, drawnColumn;
    int endRow, endColumn;
    bool scrolled;
};

TEST(PrintText, FitCheckMovesAWholeTextToTheNextRowOnlyWhenItDoesNotFit) {
    const PlacementCase cases[] = {
        {"30 bytes at column 53 go whole to the next row", 5, 53, std::string(30, 'x'), 6, 1, 6, 31, false},
        {"28 bytes fill columns 53-80: line full", 5, 53, std::string(28, 'x'), 5, 53, 5, 81, false},
        {"3 bytes at column 79 move", 5, 79, "xxx", 6, 1, 6, 4, false},
        {"2 bytes at column 79 fit", 5, 79, "xx", 5, 79, 5, 81, false},
        {"from column 1 nothing moves: it wraps", 5, 1, std::string(100, 'x'), 5, 1, 6, 21, false},
        {"30 bytes at row 25 column 60 land on row 24", 25, 60, std::string(30, 'z'), 24, 1, 24, 31, true},
        {"a prompt on row 25 scrolls nothing", 25, 1, "Press any key to continue", 25, 1, 25, 26, false},
        {"the last cell of row 25 is drawn without scrolling", 25, 80, "q", 25, 80, 25, 81, false},
    };
    for (const auto& c : cases) {
        TextScreen s;
        fillRows(s);
        s.locate(c.row, c.column);
        s.printText(c.text);
        const auto from = static_cast<std::size_t>(c.drawnColumn - 1);
        const std::size_t shown = std::min(c.text.size(), TextScreen::kColumns - from);
        EXPECT_EQ(rowText(s, c.drawnRow).substr(from, shown), c.text.substr(0, shown)) << c.name;
        EXPECT_EQ(s.row(), c.endRow) << c.name;
        EXPECT_EQ(s.column(), c.endColumn) << c.name;
        if (c.drawnRow != c.row) {
            EXPECT_EQ(s.cell(c.row, c.column).ch, ' ') << c.name << ": nothing left behind";
        }
        EXPECT_EQ(rowText(s, 1).substr(0, 4), c.scrolled ? "row2" : "row1") << c.name;
        if (c.scrolled) {
            EXPECT_EQ(rowText(s, 23).substr(0, 5), "row24") << c.name;
        }
        if (c.drawnRow != 25) {
            EXPECT_EQ(rowText(s, 25).substr(0, 5), "row25") << c.name << ": row 25 never scrolls";
        }
    }
}

TEST(PrintLine, EightyBytesFillTheRowWithoutAnEmptyRowAfter) {
    TextScreen s;
    s.locate(3, 1);
    s.printLine(std::string(80, 'a'));
    EXPECT_EQ(rowText(s, 3), std::string(80, 'a'));
    EXPECT_EQ(s.row(), 4);
    EXPECT_EQ(s.column(), 1);
    s.printText("b");
    EXPECT_EQ(s.cell(4, 1).ch, 'b');
}

TEST(LineEnd, ScrollsTheTextWindowAndNeverRowTwentyFive) {
    for (const int startRow : {24, 25}) {
        TextScreen s;
        fillRows(s);
        s.locate(startRow, 1);
        s.printLine("");
        EXPECT_EQ(rowText(s, 1).substr(0, 4), "row2") << startRow;
        EXPECT_EQ(rowText(s, 23).substr(0, 5), "row24") << startRow;
        EXPECT_EQ(rowText(s, 24), std::string(80, ' ')) << startRow;
        EXPECT_EQ(rowText(s, 25).substr(0, 5), "row25") << startRow;
        EXPECT_EQ(s.row(), 24);
    }
}

// The fatal stop's text scrolls as standard output does: row 24 goes on to
// row 25, and a line end on row 25 (or a glyph past its column 80) moves
// rows 2 to 25 up, row 25 included.
TEST(WholeScreen, LineEndsGoOnToRowTwentyFiveAndScrollItToo) {
    TextScreen s;
    fillRows(s);
    s.setScrolling(TextScreen::Scrolling::WholeScreen);
    s.locate(24, 1);
    s.lineEnd();
    EXPECT_EQ(s.row(), 25);
    EXPECT_EQ(rowText(s, 1).substr(0, 4), "row1") << "nothing scrolled";
    s.setColor(7, 1);
    s.lineEnd();
    EXPECT_EQ(s.row(), 25);
    EXPECT_EQ(s.column(), 1);
    EXPECT_EQ(rowText(s, 1).substr(0, 4), "row2");
    EXPECT_EQ(rowText(s, 24).substr(0, 5), "row25");
    EXPECT_EQ(rowText(s, 25), std::string(80, ' '));
    EXPECT_EQ(s.cell(25, 1).attr, attributeOf(7, 1)) << "the new row takes the current attribute";

    s.locate(25, 71);
    s.writeText("0123456789ab");
    EXPECT_EQ(rowText(s, 24).substr(70), "0123456789");
    EXPECT_EQ(rowText(s, 25).substr(0, 3), "ab ");
    EXPECT_EQ(rowText(s, 23).substr(0, 5), "row25");
}

// After a text that ends in column 80 the line is full: the next glyph (not
// the end of the text) ends the line, so nothing scrolls before it.
TEST(LineFull, IsKeptUntilTheNextGlyph) {
    TextScreen s;
    fillRows(s);
    s.placeLineFull(24);
    EXPECT_EQ(s.row(), 24);
    EXPECT_EQ(s.column(), 81);
    EXPECT_EQ(rowText(s, 1).substr(0, 4), "row1");
    s.lineEnd();
    EXPECT_EQ(s.row(), 24);
    EXPECT_EQ(s.column(), 1);
    EXPECT_EQ(rowText(s, 23).substr(0, 5), "row24") << "one line end, one row";
}

struct ControlCase {
    const char* name;
    int row, column;
    std::string text;
    int endRow, endColumn;
};

TEST(PrintText, ControlBytesMoveTheCursor) {
    const ControlCase cases[] = {
        {"bell", 5, 5, "\a", 5, 5},
        {"tab from 1", 5, 1, "\t", 5, 9},
        {"tab from 9", 5, 9, "\t", 5, 17},
        {"tab from 80", 5, 80, "\t", 5, 81},
        {"line feed", 5, 5, "\n", 6, 1},
        {"carriage return", 5, 5, "\r", 6, 1},
        {"home", 5, 5, "\x0b", 1, 1},
        {"right", 5, 5, "\x1c", 5, 6},
        {"right at 80", 5, 80, "\x1c", 6, 1},
        {"right at 80 on row 24", 24, 80, "\x1c", 24, 80},
        {"left", 5, 5, "\x1d", 5, 4},
        {"left at 1", 5, 1, "\x1d", 4, 80},
        {"left at 1 on row 1", 1, 1, "\x1d", 1, 1},
        {"left at 1 on row 25", 25, 1, "\x1d", 25, 1},
        {"up", 5, 5, "\x1e", 4, 5},
        {"up on row 25", 25, 5, "\x1e", 25, 5},
        {"down", 5, 5, "\x1f", 6, 5},
        {"down on row 24", 24, 5, "\x1f", 24, 5},
    };
    for (const auto& c : cases) {
        TextScreen s;
        s.locate(c.row, c.column);
        s.writeText(c.text);
        EXPECT_EQ(s.row(), c.endRow) << c.name;
        EXPECT_EQ(s.column(), c.endColumn) << c.name;
    }
}

TEST(PrintText, TabDrawsBlanksInTheCurrentColours) {
    TextScreen s;
    s.setColor(5, 11);
    s.locate(2, 1);
    s.printText("\tX");
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(s.cell(2, c), (Cell{' ', 0x35})) << c;
    EXPECT_EQ(s.cell(2, 9).ch, 'X');
}

TEST(PrintText, FormFeedClearsAndGoesOnAtTheTop) {
    TextScreen s;
    fillRows(s);
    s.locate(10, 10);
    s.printText("ab\x0c" "cd");
    EXPECT_EQ(rowText(s, 1).substr(0, 3), "cd ");
    EXPECT_EQ(rowText(s, 10), std::string(80, ' '));
    EXPECT_EQ(rowText(s, 25), std::string(80, ' '));
}

TEST(PrintText, OtherLowBytesAndHighBytesAreGlyphs) {
    TextScreen s;
    s.locate(1, 1);
    s.printText(std::string("\x00\x01\x1b\x7f\xff", 5));
    EXPECT_EQ(s.cell(1, 1).ch, 0x00);
    EXPECT_EQ(s.cell(1, 3).ch, 0x1b);
    EXPECT_EQ(s.cell(1, 5).ch, 0xff);
    EXPECT_EQ(s.column(), 6);
}

TEST(SetColor, AttributesKeepTheStoredBackground) {
    TextScreen s;
    s.setColor(5, 11);
    EXPECT_EQ(s.attribute(), 0x35);
    s.setColor(1);
    EXPECT_EQ(s.background(), 11);
    EXPECT_EQ(s.attribute(), 0x31);  // blue on cyan
    s.setColor(5, 0);
    EXPECT_EQ(s.attribute(), 5);
    s.setColor(20, 9);
    EXPECT_EQ(s.attribute(), 0x80 | 0x10 | 4);  // blinking red on blue
}

TEST(ClearScreen, BlanksAllRowsInTheCurrentAttribute) {
    TextScreen s;
    s.setColor(5, 11);
    s.locate(7, 7);
    s.clearScreen();
    for (const int r : {1, 24, 25}) EXPECT_EQ(s.cell(r, 80), (Cell{' ', 0x35})) << r;
    EXPECT_EQ(s.row(), 1);
    EXPECT_EQ(s.column(), 1);
}

TEST(Arguments, OutOfRangeStopsWithIllegalFunctionCall) {
    using F = void (*)(TextScreen&);
    const F bad[] = {
        [](TextScreen& s) { s.locate(26, 1); }, [](TextScreen& s) { s.locate(0, 5); },
        [](TextScreen& s) { s.locate(3, 0); },  [](TextScreen& s) { s.locate(3, 81); },
        [](TextScreen& s) { s.locate(3, 105); }, [](TextScreen& s) { s.setColor(32); },
        [](TextScreen& s) { s.setColor(-1); },  [](TextScreen& s) { s.setColor(1, 16); },
    };
    for (std::size_t i = 0; i < std::size(bad); ++i) EXPECT_EQ(errorOf(bad[i]), IllegalFunctionCall) << "case " << i;
    EXPECT_EQ(errorOf([](TextScreen& s) { s.locate(25, 1); }), 0);
    EXPECT_EQ(errorOf([](TextScreen& s) { s.setColor(31, 15); }), 0);
}

}  // namespace
}  // namespace halvorin
