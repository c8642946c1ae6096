// Tests of the terminal's questions over a terminal of the test's own: what
// each kind of terminal answers about colours and cell sizes, answers that
// come in pieces, and keys typed just before an answer.
#include "console/console.hpp"
#include "console/terminal_questions.hpp"
#include "support/fake_terminal.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace halvorin {
namespace {

using test::showBytes;

constexpr std::string_view kXtermAttributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// The second round's answers (to the colour questions) and what they say
// of 24-bit colour. Answers as the terminals named give them.
TEST(TerminalQuestions, TrueColourFromTheTerminalsOwnAnswer) {
    struct Case {
        const char* terminal;
        std::string first;   // the answer to the first round
        std::string second;  // to the second; empty: none is asked
        bool trueColour;
    };
    const std::string xterm(kXtermAttributes);
    const Case cases[] = {
        {"xterm: the colour read back", xterm, "\x1bP1$r0;38:2::1:2:3m\x1b\\" + xterm, true},
        {"kitty: read back, and no RGB capability", "\x1b[?62;c",
         "\x1b_Gi=31;OK\x1b\\\x1bP1$r38:2:1:2:3m\x1b\\\x1bP0+r524742\x1b\\\x1bP0+r5463\x1b\\\x1b[?62;c", true},
        {"read back with semicolons", xterm, "\x1bP1$r0;38;2;1;2;3m\x1b\\" + xterm, true},
        {"the capability RGB", xterm, "\x1bP0$r\x1b\\\x1bP1+r524742=382F382F38\x1b\\" + xterm, true},
        {"the capability Tc", xterm, "\x1bP1+r5463\x1b\\" + xterm, true},
        {"mlterm: the nearest of 256 read back", "\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
         "\x1bP1$r0;38;5;16m\x1b\\\x1bP0+r\x1b\\\x1b[?63;1;2;3;4;6;7;15;18;22;29c", false},
        {"another colour read back", xterm, "\x1bP1$r0;38:2::1:2:4m\x1b\\" + xterm, false},
        {"no colour answer", xterm, xterm, false},
        {"urxvt, a VT100: never asked", "\x1b[?1;2c", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        FakeTerminal terminal;
        terminal.endsAfterLastInput = false;
        Console console(terminal);
        console.start();
        console.flush();
        terminal.output.clear();
        const std::int64_t started = terminal.now;
        terminal.type("a" + c.first, started + 5);
        if (!c.second.empty()) terminal.type(c.second + "b", started + 9);
        EXPECT_EQ(console.askPixels(100).trueColour, c.trueColour);
        EXPECT_EQ(terminal.output.find("\x1bP$qm") != std::string::npos, !c.second.empty())
            << showBytes(terminal.output);
        EXPECT_EQ(console.pollKey(), characterKey('a'));
        if (!c.second.empty()) {
            EXPECT_EQ(console.pollKey(), characterKey('b'));
        }
        EXPECT_TRUE(console.pollKey().empty());
    }
}

// The colour question sets a colour behind the writer: the next cell drawn
// sends its colours again.
TEST(TerminalQuestions, TheColourQuestionLeavesTheColoursToTheWriter) {
    FakeTerminal terminal;
    terminal.endsAfterLastInput = false;
    Console console(terminal);
    console.start();
    console.setColor(5, 0);
    console.printText("A");
    console.flush();
    terminal.type(std::string(kXtermAttributes), terminal.now + 1);
    terminal.type("\x1bP1$r0;38:2::1:2:3m\x1b\\" + std::string(kXtermAttributes), terminal.now + 2);
    console.askPixels(100);
    terminal.output.clear();
    console.printText("B");
    console.flush();
    EXPECT_NE(terminal.output.find("\x1b[0;35;40mB"), std::string::npos) << showBytes(terminal.output);
}

// A cell size outside the sane range is passed over; where no size is
// sane, none is told and the pictures stay in cells.
TEST(TerminalQuestions, CellSizesOutsideTheSaneRangeAreIgnored) {
    struct Case {
        const char* what;
        TerminalSize size;
        std::string answer;
        int width, height;
        bool refused;
    };
    const Case cases[] = {
        {"a cell 4000 wide and 1 tall", {25, 80}, "\x1b[6;1;4000t\x1b[?1;2c", 0, 0, true},
        {"a kernel size of 65535 x 25 pixels", {25, 80, 65535, 25}, "\x1b[?1;2c", 0, 0, true},
        {"an insane kernel size, a sane cell answer", {25, 80, 65535, 25}, "\x1b[6;16;8t\x1b[?1;2c", 8, 16, false},
        {"too narrow", {25, 80}, "\x1b[6;16;1t\x1b[?1;2c", 0, 0, true},
        {"too tall", {25, 80}, "\x1b[6;90;10t\x1b[?1;2c", 0, 0, true},
        {"too flat", {25, 80}, "\x1b[6;6;20t\x1b[?1;2c", 0, 0, true},
        {"xterm's 6 x 13", {25, 80, 484, 329}, "\x1b[?1;2c", 6, 13, false},
        {"a large font", {25, 80, 1600, 1000}, "\x1b[?1;2c", 20, 40, false},
        {"nothing told", {25, 80}, "\x1b[?1;2c", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTerminal terminal;
        terminal.endsAfterLastInput = false;
        terminal.shownSize = c.size;
        Console console(terminal);
        console.start();
        terminal.type(c.answer, terminal.now + 3);
        const TerminalPixels told = console.askPixels(100);
        EXPECT_EQ(told.cellWidth, c.width);
        EXPECT_EQ(told.cellHeight, c.height);
        EXPECT_EQ(told.cellRefused, c.refused);
        // The kernel's size now, as a resize reads it, by the same rule.
        const auto kernel = cellPixelsOf(c.size);
        EXPECT_EQ(console.cellPixelsNow().has_value(), kernel && saneCell(*kernel));
    }
}

// An answer whose introducer (ESC [) came within the wait is read to its
// final byte, even 150 ms later, past the wait's 100 ms, and none of it
// becomes a key; the keys around it stay keys.
TEST(TerminalQuestions, AnAnswerInPiecesIsReadWhole) {
    const std::string attributes(kXtermAttributes);
    for (std::size_t cut = 2; cut < attributes.size(); ++cut) {
        FakeTerminal terminal;
        terminal.endsAfterLastInput = false;
        Console console(terminal);
        console.start();
        const std::int64_t started = terminal.now;
        terminal.type("a" + attributes.substr(0, cut), started + 5);
        terminal.type(attributes.substr(cut), started + 155);
        terminal.type("\x1bP1$r0;38:2::1:2:3m\x1b\\" + attributes + "b", started + 160);
        const TerminalPixels told = console.askPixels(100);
        EXPECT_TRUE(told.trueColour) << "cut at " << cut;
        EXPECT_EQ(terminal.now - started, 160) << "cut at " << cut;
        EXPECT_EQ(console.pollKey(), characterKey('a'));
        EXPECT_EQ(console.pollKey(), characterKey('b')) << "cut at " << cut;
        EXPECT_TRUE(console.pollKey().empty()) << "cut at " << cut;
    }
    // No answer begun: the wait ends at 100 ms, and a lone Escape typed
    // meanwhile is still the Escape key.
    FakeTerminal terminal;
    terminal.endsAfterLastInput = false;
    Console console(terminal);
    console.start();
    const std::int64_t started = terminal.now;
    terminal.type("\x1b", started + 90);
    console.askPixels(100);
    EXPECT_EQ(terminal.now - started, 100);
    EXPECT_EQ(console.waitKey(), characterKey(27));
}

// After a command the cursor report is awaited; an Escape typed while the
// command ran, in the same read as the report or just before it, is the
// Escape key and the report places the cursor at once.
TEST(TerminalQuestions, AnEscapeBeforeTheCursorReportStaysTheEscapeKey) {
    for (const int apartMs : {0, 10, 60}) {
        SCOPED_TRACE(apartMs);
        FakeTerminal terminal;
        terminal.endsAfterLastInput = false;
        Console console(terminal);
        console.start();
        console.handOver();
        const std::int64_t started = terminal.now;
        terminal.type("\x1b", started);
        terminal.type("\x1b[7;12R", started + apartMs);
        console.takeBack();
        EXPECT_EQ(terminal.now - started, apartMs);
        EXPECT_EQ(console.screen().row(), 7);
        EXPECT_EQ(console.screen().column(), 12);
        EXPECT_EQ(console.waitKey(), characterKey(27));
        EXPECT_TRUE(console.pollKey().empty());
    }
}

// What the console draws is sent in one write when the program waits, and
// nothing is lost or reordered by holding it.
TEST(TerminalQuestions, DrawingIsSentOnceBeforeTheWait) {
    FakeTerminal terminal;
    terminal.endsAfterLastInput = false;
    Console console(terminal);
    console.start();
    console.clearScreen();
    for (int row = 1; row <= 20; ++row) {
        console.locate(row, 1);
        console.printText("Label " + std::to_string(row));
    }
    EXPECT_EQ(terminal.writes, 0);
    terminal.type("x", terminal.now + 5);
    EXPECT_EQ(console.waitKey(), characterKey('x'));
    EXPECT_EQ(terminal.writes, 1);
    EXPECT_NE(terminal.output.find("\x1b[20;1HLabel\x1b[7G20"), std::string::npos) << showBytes(terminal.output);
    // However long the work between drawings, nothing goes out until the
    // program waits (here: sleeps) or ends.
    console.printText("A");
    terminal.now += 5000;
    console.printText("B");
    EXPECT_EQ(terminal.writes, 1);
    console.pause(10);
    EXPECT_EQ(terminal.writes, 2);
    console.printText("C");
    console.finish();
    EXPECT_EQ(terminal.writes, 3);
}

}  // namespace
}  // namespace halvorin
