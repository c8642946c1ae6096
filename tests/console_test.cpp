// Tests of the console over a terminal of the test's own: line entry with
// keys in and screen cells and bytes out, the lone Escape's 40 ms, and the
// text of a redirected output.
#include "console/console.hpp"
#include "console/line_entry.hpp"
#include "console/keycode.hpp"
#include "support/fake_terminal.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace halvorin {
namespace {

using test::showBytes;

std::string rowText(const TextScreen& screen, int row) {
    std::string text;
    for (int c = 1; c <= TextScreen::kColumns; ++c) text += static_cast<char>(screen.cell(row, c).ch);
    return text;
}

std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

std::size_t count(const std::string& bytes, std::string_view what) {
    std::size_t n = 0;
    for (auto at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + what.size())) ++n;
    return n;
}

// A console reads the xterm key sequences unless it is given another family.
using ConsoleOnTerminal = ::testing::Test;

// Keys typed at a terminal, all at once, after a prompt on row 1: the
// result, the row as the screen holds it, and bytes the terminal was sent.
TEST_F(ConsoleOnTerminal, LineEntryFromKeysToCellsAndBytes) {
    struct Case {
        std::string keys;
        std::string later;  // typed 100 ms after the keys
        std::string result;
        std::string row1;
        std::vector<std::string> sent;  // each appears in the output
        std::size_t bells;
    };
    const Case cases[] = {
        {"scene\r", "", "scene", "Name? scene", {"Name?", "scene", "\x1b[4 q"}, 0},
        {"abd\x08" "c\r", "", "abc", "Name? abc", {"abd"}, 0},
        // Left twice, Delete: the rest of the line is drawn again, one place on.
        {"abc\x1b[D\x1b[D\x1b[3~\r", "", "ac", "Name? ac", {"c "}, 0},
        // Insert: the block cursor, and the typed text pushes the rest on.
        {"xy\x1b[H\x1b[2~ab\r", "", "abxy", "Name? abxy", {"\x1b[2 q", "abxy"}, 0},
        // Ctrl-G and Up are refused with the bell; the line is untouched.
        {"a\x07\x1b[Ab\r", "", "ab", "Name? ab", {}, 2},
        // Escape, alone for more than 40 ms, empties the line.
        {"old\x1b", "new\r", "new", "Name? new", {"old", "new"}, 0},
    };
    for (const Case& c : cases) {
        FakeTerminal terminal;
        terminal.type(c.keys);
        if (!c.later.empty()) terminal.type(c.later, terminal.now + 100);
        Console console(terminal);
        console.start();
        console.clearScreen();
        EXPECT_EQ(promptLine(console, "Name? "), c.result) << "keys: " << c.keys;
        EXPECT_EQ(rowText(console.screen(), 1), padded(c.row1)) << "keys: " << c.keys;
        EXPECT_EQ(console.screen().row(), 2) << "keys: " << c.keys;
        for (const std::string& bytes : c.sent) {
            EXPECT_NE(terminal.output.find(bytes), std::string::npos) << "keys: " << c.keys << ", not sent: " << bytes;
        }
        EXPECT_EQ(count(terminal.output, "\a"), c.bells) << "keys: " << c.keys;
        EXPECT_EQ(terminal.unread(), 0u) << "keys: " << c.keys;
        console.finish();
        EXPECT_FALSE(terminal.raw);
    }
}

TEST_F(ConsoleOnTerminal, CtrlCDuringLineEntryBreaksOffAndHidesTheCursor) {
    FakeTerminal terminal;
    terminal.type("ab\x03" "cd\r");
    Console console(terminal);
    console.start();
    console.clearScreen();
    EXPECT_THROW(promptLine(console, "? "), BreakRequest);
    console.flush();
    EXPECT_EQ(rowText(console.screen(), 1), padded("? ab"));
    EXPECT_EQ(terminal.output.substr(terminal.output.rfind("\x1b[?25")), "\x1b[?25l");
}

// A lone Escape is the Escape key only once 40 ms have passed without a
// further byte; bytes within that time make one key of the sequence.
TEST_F(ConsoleOnTerminal, LoneEscapeWaitsFortyMilliseconds) {
    struct Arrival {
        std::int64_t at;  // after the start
        std::string bytes;
    };
    struct Key {
        KeyCode code;
        std::int64_t at;  // when waitKey gave it, after the start
    };
    const KeyCode escape = characterKey(27);
    struct Case {
        std::string name;
        std::vector<Arrival> arrivals;
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {"alone", {{0, "\x1b"}}, {{escape, 40}}},
        {"arrow in two reads", {{0, "\x1b"}, {10, "[A"}}, {{extendedKey(scan::Up), 10}}},
        {"arrow just in time", {{0, "\x1b"}, {39, "[B"}}, {{extendedKey(scan::Down), 39}}},
        {"a key after the timeout", {{0, "\x1b"}, {60, "x"}}, {{escape, 40}, {characterKey('x'), 60}}},
        {"late, after a key", {{5, "q"}, {20, "\x1b"}}, {{characterKey('q'), 5}, {escape, 60}}},
    };
    for (const Case& c : cases) {
        FakeTerminal terminal;
        const std::int64_t start = terminal.now;
        for (const Arrival& a : c.arrivals) terminal.type(a.bytes, start + a.at);
        Console console(terminal);
        console.start();
        for (const Key& k : c.keys) {
            EXPECT_EQ(console.waitKey(), k.code) << c.name;
            EXPECT_EQ(terminal.now - start, k.at) << c.name;
        }
        EXPECT_EQ(terminal.unread(), 0u) << c.name;
        console.finish();
    }
}

// Input that ends while a lone Escape waits still gives the Escape key,
// then the end of the run.
TEST_F(ConsoleOnTerminal, EscapeAtTheEndOfInputIsStillAKey) {
    FakeTerminal terminal;
    terminal.type("\x1b");
    Console console(terminal);
    console.start();
    EXPECT_EQ(console.waitKey(), characterKey(27));
    EXPECT_THROW(console.waitKey(), ProgramEnd);
}

// Output that is no terminal gets the text alone, in lines of at most 80
// columns with CR LF ends, and no bell.
TEST_F(ConsoleOnTerminal, RedirectedOutputIsTextInLines) {
    struct Case {
        std::string name;
        void (*write)(Console&);
        std::string bytes;
    };
    const Case cases[] = {
        {"lines", [](Console& c) { c.printLine("one"); c.printText("two"); c.lineEnd(); }, "one\r\ntwo\r\n"},
        {"a text that does not fit starts a line",
         [](Console& c) { c.printText(std::string(70, 'a')); c.printText(std::string(11, 'b')); },
         std::string(70, 'a') + "\r\n" + std::string(11, 'b')},
        {"a text that fits stays", [](Console& c) { c.printText(std::string(70, 'a')); c.printText("bbbbbbbbbb"); },
         std::string(70, 'a') + "bbbbbbbbbb"},
        {"writeText has no fit check, CR and LF end lines",
         [](Console& c) { c.printText(std::string(75, 'a')); c.writeText("bbbbbbbb\nc\rd"); },
         std::string(75, 'a') + "bbbbbbbb\r\nc\r\nd"},
        {"past 80 nothing fits", [](Console& c) { c.writeText(std::string(85, 'a')); c.printText("b"); },
         std::string(85, 'a') + "\r\nb"},
        {"an empty text moves nothing", [](Console& c) { c.writeText(std::string(85, 'a')); c.printText(""); c.writeText("b"); },
         std::string(85, 'a') + "b"},
        {"no cursor, no colours, no bell", [](Console& c) {
             c.setColor(14, 1);
             c.showCursor(CursorShape::Block);
             c.bell();
             c.printText("x");
         }, "x"},
    };
    for (const Case& c : cases) {
        FakeTerminal terminal;
        terminal.outputTty = false;
        Console console(terminal);
        console.start();
        c.write(console);
        EXPECT_EQ(terminal.output, c.bytes) << c.name;
        // The bell goes to standard error while a person types.
        EXPECT_EQ(terminal.errors, c.name.rfind("no cursor", 0) == 0 ? "\a" : "") << c.name;
    }
}

// An overlay stays over the cells until it is cleared: a resize or a
// continue sends it again, not the cells under it; clearing sends the cells
// it covered, at most a repaint's bytes, and later repaints leave it out.
TEST_F(ConsoleOnTerminal, OverlayComesBackAfterARepaintUntilCleared) {
    FakeTerminal terminal;
    terminal.endsAfterLastInput = false;
    Console console(terminal);
    console.start();
    console.clearScreen();
    console.locate(3, 1);
    console.printText("Sphere");
    console.locate(25, 1);
    console.printText("Press Escape");
    std::array<Cell, TextScreen::kColumns> bottom;
    bottom.fill(Cell{' ', attributeOf(15, 1)});
    for (std::size_t i = 0; i < 7; ++i) bottom[i].ch = static_cast<std::uint8_t>("Caption"[i]);
    const std::string picture = "<picture bytes>";
    console.flush();
    terminal.output.clear();
    console.showOverlay({picture, TextScreen::kWindowRows, bottom});
    console.flush();
    EXPECT_EQ(count(terminal.output, picture), 1u);
    EXPECT_EQ(count(terminal.output, "Caption"), 1u);
    EXPECT_EQ(rowText(console.screen(), 25), padded("Press Escape")) << "the cells under it stay";

    for (const char* what : {"resize", "continue"}) {
        console.flush();
        terminal.output.clear();
        (std::string_view(what) == "resize" ? terminal.resized : terminal.continued) = true;
        EXPECT_TRUE(console.pollKey().empty());
        EXPECT_EQ(count(terminal.output, picture), 1u) << what << ": the picture again";
        EXPECT_EQ(count(terminal.output, "Caption"), 1u) << what;
        EXPECT_EQ(terminal.output.find("Sphere"), std::string::npos) << what << ": the cells under it wait";
        EXPECT_EQ(terminal.output.find("Press Escape"), std::string::npos) << what;
    }

    console.flush();
    terminal.output.clear();
    console.locate(4, 1);
    console.printText("Cone");
    EXPECT_EQ(terminal.output.find("Cone"), std::string::npos) << "drawn under the overlay";
    console.clearOverlay();
    console.flush();
    const std::string back = terminal.output;
    EXPECT_NE(back.find("Cone"), std::string::npos);
    EXPECT_NE(back.find("Sphere"), std::string::npos);
    EXPECT_NE(back.find("Press Escape"), std::string::npos);
    EXPECT_EQ(back.find(picture), std::string::npos);
    console.flush();
    terminal.output.clear();
    terminal.resized = true;
    EXPECT_TRUE(console.pollKey().empty());
    EXPECT_LE(back.size(), terminal.output.size()) << "at most one full repaint";
    EXPECT_EQ(terminal.output.find(picture), std::string::npos) << "cleared for good";
    EXPECT_EQ(terminal.output.find("Caption"), std::string::npos);
}

// A notice stays over row 25 until a key is taken; that key is handed out
// as any other, and the row shows the screen's own cells again.
TEST_F(ConsoleOnTerminal, ANoticeGoesWithTheNextKeyAndTheKeyStays) {
    for (const bool notice : {true, false}) {
        FakeTerminal terminal;
        terminal.endsAfterLastInput = false;
        Console console(terminal);
        console.start();
        console.clearScreen();
        console.locate(25, 1);
        console.printText("Press Escape");
        ScreenOverlay overlay;
        overlay.bottomRow.emplace();
        overlay.bottomRow->fill(Cell{'!', attributeOf(14, 4)});
        overlay.notice = notice;
        console.showOverlay(overlay);
        console.flush();
        EXPECT_TRUE(console.pollKey().empty());
        console.flush();
        terminal.output.clear();
        terminal.type("\x1b[B");
        EXPECT_EQ(console.pollKey(), extendedKey(scan::Down)) << notice;
        console.flush();
        EXPECT_EQ(terminal.output.find("Press Escape") != std::string::npos, notice) << notice;
    }
}

// A notice laid while a key is answered goes after the cells that answer
// changes after it: the terminal never shows it over a label whose
// highlight is still to come.
TEST_F(ConsoleOnTerminal, ANoticeIsSentAfterTheCellsOfTheSameAnswer) {
    FakeTerminal terminal;
    terminal.endsAfterLastInput = false;
    Console console(terminal);
    console.start();
    console.clearScreen();
    console.locate(5, 27);
    console.printText("Cylinder");
    console.flush();
    terminal.output.clear();
    ScreenOverlay overlay;
    overlay.bottomRow.emplace();
    overlay.bottomRow->fill(Cell{'!', attributeOf(15, 1)});
    overlay.notice = true;
    console.showOverlay(overlay);
    console.setColor(5, 6);
    console.locate(5, 27);
    console.printText("Cylinder");
    console.flush();
    const auto label = terminal.output.find("Cylinder");
    const auto notice = terminal.output.find("!!!!");
    ASSERT_NE(label, std::string::npos) << showBytes(terminal.output);
    ASSERT_NE(notice, std::string::npos) << showBytes(terminal.output);
    EXPECT_LT(label, notice) << showBytes(terminal.output);
}

// The questions about pictures: the answer of each kind of terminal, what
// the console makes of it, how long it waits, and the keys that came with
// the answer, which stay for pollKey.
TEST_F(ConsoleOnTerminal, AsksAboutPixelsAndKeepsTheKeysThatCome) {
    struct Case {
        const char* terminal;
        TerminalSize size;
        std::string answer;  // arrives 5 ms after the questions; empty: none
        std::string second;  // the answer to kitty's question, 8 ms after them
        TerminalPixels expected;
        int waitedMs;
        bool kittyAsked;
    };
    const TerminalSize cellsOnly{25, 80};
    const std::string vt340 = "\x1b[?63;1;2;4;6;9;15;16;22;28c";
    const std::string xterm = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
    const Case cases[] = {
        {"xterm -ti vt340: the kernel knows the pixels (border included)", {25, 80, 484, 329}, vt340, vt340,
         {true, false, 6, 13}, 8, true},
        {"xterm: no sixel", {25, 80, 484, 329}, xterm, xterm, {false, false, 6, 13}, 8, true},
        {"kitty: a cell in pixels, and its answer", cellsOnly, "\x1b[6;20;10t\x1b[?62;22c",
         "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", {false, true, 10, 20}, 8, true},
        {"the text area alone", cellsOnly, "\x1b[4;500;800t\x1b[?62;4c", "\x1b[?62;4c", {true, false, 10, 20}, 8,
         true},
        {"tmux, a VT100: never sent kitty's question, which it would take for a title", cellsOnly, "\x1b[?1;2c", "",
         {false, false, 0, 0}, 5, false},
        {"sixel without a size", cellsOnly, "\x1b[?1;4c", "", {true, false, 0, 0}, 5, false},
        {"nothing answers", cellsOnly, "", "", {false, false, 0, 0}, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        FakeTerminal terminal;
        terminal.endsAfterLastInput = false;
        terminal.shownSize = c.size;
        Console console(terminal);
        console.start();
        console.flush();
        terminal.output.clear();
        const std::int64_t started = terminal.now;
        if (!c.answer.empty()) terminal.type("a" + c.answer + "b", started + 5);
        if (!c.second.empty()) terminal.type(c.second + "c", started + 8);
        EXPECT_EQ(console.askPixels(100), c.expected);
        EXPECT_EQ(terminal.now - started, c.waitedMs);
        EXPECT_TRUE(terminal.output.starts_with("\x1b[14t\x1b[16t\x1b[c")) << showBytes(terminal.output);
        EXPECT_EQ(terminal.output.find("\x1b_G") != std::string::npos, c.kittyAsked) << showBytes(terminal.output);
        if (c.answer.empty()) continue;
        EXPECT_EQ(console.pollKey(), characterKey('a'));
        EXPECT_EQ(console.pollKey(), characterKey('b'));
        if (!c.second.empty()) {
            EXPECT_EQ(console.pollKey(), characterKey('c'));
        }
        EXPECT_TRUE(console.pollKey().empty());
    }
}

// An answer that comes after the wait reaches no one: the key loop reads
// the keys around it and nothing of it.
TEST_F(ConsoleOnTerminal, ALateAnswerIsNotReadAsKeys) {
    FakeTerminal terminal;
    terminal.endsAfterLastInput = false;
    Console console(terminal);
    console.start();
    const TerminalPixels told = console.askPixels(100);
    EXPECT_EQ(told, TerminalPixels{});
    terminal.type("\x1b_Gi=31;OK\x1b\\\x1b[4;312;480t\x1b[6;13;6t\x1b[?63;1;2;4;6;9;15;16;22;28cq");
    EXPECT_EQ(console.waitKey(), characterKey('q'));
    EXPECT_TRUE(console.pollKey().empty());
}

// A redirected input or output is asked nothing.
TEST_F(ConsoleOnTerminal, AsksNothingOfARedirection) {
    for (const bool inputTty : {false, true}) {
        FakeTerminal terminal;
        terminal.inputTty = inputTty;
        terminal.outputTty = !inputTty;
        Console console(terminal);
        console.start();
        console.flush();
        terminal.output.clear();
        const std::int64_t started = terminal.now;
        EXPECT_EQ(console.askPixels(100), TerminalPixels{});
        EXPECT_EQ(terminal.output, "");
        EXPECT_EQ(terminal.now, started);
    }
}

// A picture in pixels is drawn with the whole terminal as the scroll region
// (one ending on row 24 scrolls nothing), and its removal comes before each
// drawing of it and before the cells when the overlay goes.
TEST_F(ConsoleOnTerminal, PixelOverlayIsDrawnUnscrolledAndRemoved) {
    FakeTerminal terminal;
    terminal.endsAfterLastInput = false;
    Console console(terminal);
    console.start();
    console.clearScreen();
    console.locate(3, 1);
    console.printText("Sphere");
    console.flush();
    terminal.output.clear();
    console.showOverlay(
        {.picture = "<pixels>", .pictureRows = TextScreen::kWindowRows, .bottomRow = std::nullopt, .pixelGraphic = true, .removal = "<removal>"});
    console.flush();
    const std::string shown = terminal.output;
    const auto picture = shown.find("<pixels>");
    ASSERT_NE(picture, std::string::npos);
    EXPECT_LT(shown.find("\x1b[r"), picture) << showBytes(shown);
    EXPECT_EQ(shown.substr(picture - 6, 6), "\x1b[1;1H") << showBytes(shown);
    EXPECT_LT(shown.find("<removal>"), shown.find("\x1b[r")) << "whatever lay there before goes first";

    console.flush();
    terminal.output.clear();
    terminal.resized = true;
    EXPECT_TRUE(console.pollKey().empty());
    EXPECT_LT(terminal.output.find("<removal>"), terminal.output.find("<pixels>")) << showBytes(terminal.output);

    console.flush();
    terminal.output.clear();
    console.clearOverlay();
    console.flush();
    const std::string back = terminal.output;
    EXPECT_LT(back.find("<removal>"), back.find("Sphere")) << showBytes(back);
    EXPECT_EQ(back.find("<pixels>"), std::string::npos);
}

// A resize under a picture in pixels: the picture is drawn again only where
// the kernel tells the same cell in pixels as when it was shown; a new cell
// size (a zoom, another font) or none told would put its old pixels past
// row 24, so it gives way to the cells under it while the caption stays.
TEST_F(ConsoleOnTerminal, PixelOverlayAfterAResizeOnlyAtTheSameCellSize) {
    struct Case {
        const char* what;
        TerminalSize before;
        TerminalSize after;
        bool drawnAgain;
    };
    const Case cases[] = {
        {"more rows, the same cells", {25, 80, 480, 325}, {40, 100, 600, 520}, true},
        {"smaller cells (zoomed out)", {25, 80, 480, 325}, {50, 160, 480, 325}, false},
        {"larger cells, the same rows", {25, 80, 480, 325}, {25, 80, 800, 500}, false},
        {"no pixel size told", {25, 80}, {30, 90}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTerminal terminal;
        terminal.endsAfterLastInput = false;
        terminal.shownSize = c.before;
        Console console(terminal);
        console.start();
        console.clearScreen();
        console.locate(3, 1);
        console.printText("Sphere");
        std::array<Cell, TextScreen::kColumns> bottom;
        bottom.fill(Cell{' ', attributeOf(15, 1)});
        for (std::size_t i = 0; i < 7; ++i) bottom[i].ch = static_cast<std::uint8_t>("Caption"[i]);
        console.showOverlay({.picture = "<pixels>", .pictureRows = TextScreen::kWindowRows, .bottomRow = bottom,
                             .pixelGraphic = true, .removal = "<removal>"});
        console.flush();
        terminal.output.clear();
        terminal.shownSize = c.after;
        terminal.resized = true;
        EXPECT_TRUE(console.pollKey().empty());
        const std::string redrawn = terminal.output;
        EXPECT_EQ(redrawn.find("<pixels>") != std::string::npos, c.drawnAgain) << showBytes(redrawn);
        EXPECT_EQ(redrawn.find("Sphere") != std::string::npos, !c.drawnAgain) << showBytes(redrawn);
        EXPECT_NE(redrawn.find("Caption"), std::string::npos) << "the caption stays";
        EXPECT_LT(redrawn.find("<removal>"), std::min(redrawn.find("<pixels>"), redrawn.find("Sphere")));

        // Once it gave way it stays away, through the next repaint too.
        console.flush();
        terminal.output.clear();
        terminal.resized = true;
        EXPECT_TRUE(console.pollKey().empty());
        EXPECT_EQ(terminal.output.find("<pixels>") != std::string::npos, c.drawnAgain);
        console.clearOverlay();
        console.flush();
    }
}

}  // namespace
}  // namespace halvorin
