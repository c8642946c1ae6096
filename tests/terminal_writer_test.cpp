// The bytes the terminal writer sends for the screen's damage.
#include "console/terminal_writer.hpp"

#include "console/cp437.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace halvorin {
namespace {

// A screen shown through a writer on a terminal of 25 rows and 80 columns;
// take() hands the damage over, as the console's flush does, and gives the
// bytes.
struct Drawn {
    TerminalWriter writer;
    TextScreen screen;
    Drawn() {
        // The start queues its own setup sequences. Taking and dropping them here leaves the
        // writer with an empty queue, so a test can compare the bytes of its first damage exactly.
        writer.start(25, 80);
        writer.take();
    }
    std::string take() {
        writer.draw(screen, screen.takeDamage());
        return writer.take();
    }
};

// What a terminal of 25 rows and 80 columns shows after the writer's bytes,
// with autowrap off: enough of one to read back every sequence the writer
// sends. Cells the terminal erases by itself, and the cells it showed before
// the program, hold a mark the screen never has, so a cell the writer left
// to chance shows.
class ShownTerminal {
public:
    // In the attribute layout sgr() uses, 0xEE is foreground 14 on background 6 with the blink
    // bit, a combination none of the steps below draws.
    static constexpr Cell kUnknown{'?', 0xEE};

    ShownTerminal() { cells_.fill(kUnknown); }

    // The cursor, scroll region and colours carry over from one call to the next, so the writer's
    // output must be fed in order and without gaps. No half sequence is kept between calls: the
    // bytes of a call must end on a whole sequence or glyph.
    void feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) i = step(bytes, i);
    }
    // Something drew past the writer (a picture) on these rows.
    void scribble(int first, int last) {
        // The rows are counted from 1 and both ends are included. The cursor and current colours
        // stay as they are, and the writer learns nothing of it: a test has to tell it through
        // forgetRows() or eraseRows().
        for (int r = first; r <= last; ++r) {
            for (int c = 1; c <= TextScreen::kColumns; ++c) at(r, c) = Cell{'#', 0x4E};
        }
    }
    // The first cell that differs from the screen, as text; empty when none.
    std::string differenceFrom(const TextScreen& screen) const {
        for (int r = 1; r <= TextScreen::kRows; ++r) {
            for (int c = 1; c <= TextScreen::kColumns; ++c) {
                const Cell shown = cells_[slot(r, c)];
                const Cell wanted = screen.cell(r, c);
                if (shown == wanted) continue;
                // Character and attribute are printed as numbers, so a cell still holding kUnknown
                // reads 63/238 in the failure message.
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": shows " +
                       std::to_string(shown.ch) + "/" + std::to_string(shown.attr) + ", the screen has " +
                       std::to_string(wanted.ch) + "/" + std::to_string(wanted.attr);
            }
        }
        return "";
    }
    int bells = 0;

private:
    static std::size_t slot(int row, int column) {
        // Rows and columns count from 1, as in the cursor sequences: row 1 column 1 is slot 0, row
        // 25 column 80 is 24 * 80 + 79 = 1999.
        return static_cast<std::size_t>((row - 1) * TextScreen::kColumns + column - 1);
    }
    Cell& at(int row, int column) { return cells_[slot(row, column)]; }

    // Consumes one control byte, escape sequence or glyph at i and returns the index just past it,
    // which is how feed() advances.
    std::size_t step(const std::string& b, std::size_t i) {
        // Unsigned, because the bytes of a UTF-8 glyph lie above 0x7F and would compare as
        // negative where char is signed.
        const auto byte = static_cast<std::uint8_t>(b[i]);
        if (byte == 0x1b) return escape(b, i + 1);
        if (byte == '\n') {
            // A line feed on the region's last row scrolls the region alone. With the region 1 to
            // 24, row 25 stays put. The column is kept, since only a carriage return resets it.
            if (row_ == bottom_) {
                // Top to bottom, so that a row is copied upwards before the next one overwrites
                // it.
                for (int r = top_; r < bottom_; ++r) {
                    for (int c = 1; c <= TextScreen::kColumns; ++c) at(r, c) = at(r + 1, c);
                }
                // The vacated row becomes unknown instead of blank: a writer that relied on the
                // terminal's own blanks and did not send the new row's 80 cells would fail the
                // comparison.
                for (int c = 1; c <= TextScreen::kColumns; ++c) at(bottom_, c) = kUnknown;
            } else if (row_ < TextScreen::kRows) {
                // Reached above the region's last row, and also below it. On row 25 under a region
                // ending at 24, the cursor stays and nothing scrolls.
                ++row_;
            }
            return i + 1;
        }
        if (byte == '\r') {
            column_ = 1;
            return i + 1;
        }
        if (byte == '\a') {
            ++bells;
            return i + 1;
        }
        // One UTF-8 glyph.
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For E2 86 90 that gives 2, then 0x86, then 0x2190, the left arrow.
        auto cp = static_cast<char32_t>(length == 1 ? byte : byte & (0x3F >> (length - 1)));
        for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(b[i + k]) & 0x3F);
        const auto glyph = cp437FromCodePoint(cp);
        // A code point without a CP437 glyph is stored as '!', so it shows up as a difference
        // wherever the screen holds something else.
        at(row_, column_) = Cell{glyph ? *glyph : std::uint8_t{'!'}, attr_};
        // Without autowrap the cursor rests on column 80 and a further glyph would overwrite that
        // cell, so the writer has to position the cursor itself to go on in another row.
        if (column_ < TextScreen::kColumns) ++column_;
        return i + length;
    }

    // Takes the index just after the ESC and returns the one after the final byte. The space is
    // collected with the parameters so that a cursor shape such as ESC [ 2 q, with its space
    // before the q, ends at the q.
    std::size_t escape(const std::string& b, std::size_t i) {
        if (b[i] != '[') return i + 1;  // ESC 7, ESC 8, ESC >
        std::string params;
        ++i;
        while (i < b.size() && (std::isdigit(static_cast<unsigned char>(b[i])) || b[i] == ';' || b[i] == '?' ||
                                b[i] == ' ')) {
            params += b[i++];
        }
        const char final = b[i];
        std::vector<int> n;
        // Private modes leave n empty: std::stoi would throw on the '?', and their final bytes
        // change nothing modelled here.
        if (params.empty() || params[0] != '?') {
            std::size_t at = 0;
            // The test is <= so that an empty list still yields one 0, which makes ESC [ m a
            // colour reset. "1;24" gives 1 from offset 0 and 24 from offset 2, then at is 5 and
            // the loop ends.
            while (at <= params.size()) {
                const auto end = std::min(params.find(';', at), params.size());
                const std::string one = params.substr(at, end - at);
                n.push_back(one.empty() || one == " " ? 0 : std::stoi(one));
                at = end + 1;
            }
        }
        // A parameter that is absent or 0 takes the default, so a bare H goes to row 1 column 1
        // and a bare r opens the region to the full 25 rows.
        auto arg = [&n](std::size_t k, int otherwise) { return k < n.size() && n[k] > 0 ? n[k] : otherwise; };
        switch (final) {
        case 'H':
            row_ = arg(0, 1);
            column_ = arg(1, 1);
            break;
        case 'G':
            column_ = arg(0, 1);
            break;
        case 'r':
            top_ = arg(0, 1);
            bottom_ = arg(1, TextScreen::kRows);
            // Setting the region homes the cursor. A writer that placed the cursor first and set
            // the region afterwards would draw in the wrong place.
            row_ = 1;
            column_ = 1;
            break;
        case 'm':
            for (const int p : n) sgr(p);
            break;
        default:
            break;  // modes, the cursor's shape and visibility, erasing outside 80x25
        }
        return i + 1;
    }

    void sgr(int p) {
        // ANSI and PC colours swap the bits for red and blue. "0;35;46" goes from 0x07 to 0x05,
        // then 46 looks up entry 6, which is 3, and gives 0x35.
        static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour onto PC colour
        if (p == 0) attr_ = 0x07;
        else if (p >= 30 && p <= 37) attr_ = static_cast<std::uint8_t>((attr_ & 0xF0) | kPc[p - 30]);
        else if (p >= 90 && p <= 97) attr_ = static_cast<std::uint8_t>((attr_ & 0xF0) | (kPc[p - 90] + 8));
        else if (p >= 40 && p <= 47) attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | (kPc[p - 40] << 4));
        else if (p == 5) attr_ |= 0x80;
        else if (p == 25) attr_ &= 0x7F;
    }

    std::array<Cell, TextScreen::kRows * TextScreen::kColumns> cells_{};
    int row_ = 1;
    int column_ = 1;
    // The first and last row of the scroll region, both included.
    int top_ = 1;
    int bottom_ = TextScreen::kRows;
    std::uint8_t attr_ = 0x07;
};

// Gives the rows different texts, so that a row scrolled too far, too little or not at all cannot
// pass for its neighbour.
void fillRows(TextScreen& s) {
    s.setColor(2, 1);
    s.clearScreen();
    for (int r = 1; r <= TextScreen::kRows; ++r) {
        s.locate(r, 1);
        s.printText("row" + std::to_string(r));
    }
}

// Whatever the screen went through between two hand-overs, the terminal
// shows exactly its cells afterwards. Each step ends with a hand-over.
TEST(TerminalWriter, TheTerminalShowsTheScreenAfterEveryDamage) {
    using Step = std::function<void(TextScreen&)>;
    struct Case {
        const char* name;
        // The cases begin with fillRows, so the damage of the later steps falls on rows the
        // terminal already shows.
        std::vector<Step> steps;
        int bells;
    };
    const Case cases[] = {
        {"a text, then the window scrolls under it",
         {fillRows, [](TextScreen& s) {
              // Row 24 is the last of the text window, so the line end scrolls within the same
              // damage as the text before it. The text must arrive one row up, and "more" on the
              // new row.
              s.locate(24, 1);
              s.setColor(5, 3);
              s.printText("text");
              s.lineEnd();
              s.printText("more");
          }},
         0},
        {"more line ends than rows",
         {fillRows, [](TextScreen& s) {
              // The first four line ends lead from row 20 to row 24 and the other 26 scroll, more
              // than the window's 24 rows, so none of the rows' first texts survives there.
              s.locate(20, 1);
              for (int i = 0; i < 30; ++i) s.printLine("line " + std::to_string(i));
          }},
         0},
        {"the whole screen scrolls, then the window",
         {fillRows, [](TextScreen& s) {
              // Both kinds of scrolling fall into one damage, though they need different scroll
              // regions. From column 70 the text passes the right edge after 11 characters.
              s.setScrolling(TextScreen::Scrolling::WholeScreen);
              s.locate(24, 70);
              s.writeText("0123456789abcdef\nx\ny");
              s.setScrolling(TextScreen::Scrolling::Window);
              s.locate(24, 1);
              s.lineEnd();
              s.printText("z");
          }},
         0},
        {"a clear after drawing and scrolling",
         {fillRows, [](TextScreen& s) {
              s.locate(24, 1);
              s.printLine("gone");
              s.setColor(14, 4);
              s.clearScreen();
              s.printText("after\a");
          }},
         1},
        {"the same cells again, a bell between",
         {fillRows, [](TextScreen& s) { s.writeText("\x0brow1\a\x1d\x1d\x1d" "W"); }, [](TextScreen& s) {
              // These cells already show the same text, but the bell must go out even so. With the
              // one in the step before, that makes two.
              s.locate(3, 1);
              s.printText("row3");
              s.bell();
          }},
         2},
        {"row 25 blanked after a wrap on row 24",
         {fillRows, [](TextScreen& s) {
              // Six digits fill columns 75 to 80 and the rest wraps. The blanking of row 25 comes
              // last and must win over anything drawn there in the same damage.
              s.locate(24, 75);
              s.writeText("0123456789\t|");
              s.blankRow(25, attributeOf(7, 0));
          }},
         0},
    };
    for (const Case& c : cases) {
        TerminalWriter writer;
        TextScreen screen;
        ShownTerminal shown;
        // Unlike in Drawn, the start's bytes are not dropped: they reach the shown terminal with
        // the first step and set the scroll region that later line feeds depend on.
        writer.start(25, 80);
        for (const Step& step : c.steps) {
            step(screen);
            writer.draw(screen, screen.takeDamage());
            shown.feed(writer.take());
            // Compared after each step, because a later repaint could hide an earlier mistake.
            EXPECT_EQ(shown.differenceFrom(screen), "") << c.name;
        }
        EXPECT_EQ(shown.bells, c.bells) << c.name;
    }
}

// Rows drawn past the writer (a picture) are sent again from the cells, and
// nothing else is; a resize sends everything again.
TEST(TerminalWriter, SendsAgainOnlyTheRowsDrawnPastIt) {
    TerminalWriter writer;
    TextScreen screen;
    ShownTerminal shown;
    // Sends the damage, lets the shown terminal follow it and returns the same bytes, so a test
    // can check both the result and what it cost.
    auto show = [&] {
        writer.draw(screen, screen.takeDamage());
        const std::string bytes = writer.take();
        shown.feed(bytes);
        return bytes;
    };
    writer.start(25, 80);
    screen.clearScreen();
    screen.setColor(5, 0);
    screen.locate(3, 1);
    screen.printText("Sphere");
    screen.locate(25, 1);
    screen.printText("Press Escape to save and exit");
    show();
    // Marking everything as damaged sends nothing by itself: the writer compares the cells with
    // what it last sent and skips the equal ones. The rows below are sent again because
    // forgetRows() drops that record for them.
    screen.markAllDrawn();
    EXPECT_EQ(show(), "") << "nothing is unknown";

    shown.scribble(25, 25);
    writer.forgetRows(25, 25);
    screen.markAllDrawn();
    const std::string row25 = show();
    EXPECT_NE(row25.find("Press Escape to save and exit"), std::string::npos);
    EXPECT_EQ(row25.find("Sphere"), std::string::npos);
    // rfind with position 0 can match only at the very start, so the move and the full colour
    // sequence must come before any text.
    EXPECT_EQ(row25.rfind("\x1b[25;1H\x1b[0;", 0), 0u) << "the place and the colours are sent again";
    EXPECT_EQ(shown.differenceFrom(screen), "");

    shown.scribble(1, 24);
    writer.forgetRows(1, 24);
    screen.markAllDrawn();
    const std::string picture = show();
    EXPECT_EQ(shown.differenceFrom(screen), "");
    EXPECT_EQ(picture.find("Press Escape"), std::string::npos) << "row 25 was not drawn past";

    // The start's own bytes are still queued when show() takes them, so the repaint measured below
    // includes the setup sequences.
    writer.start(25, 80);
    screen.markAllDrawn();
    const std::string repaint = show();
    EXPECT_LE(picture.size(), repaint.size()) << "at most one full repaint";
    EXPECT_NE(repaint.find("Press Escape"), std::string::npos);
}

// Rows erased for a picture in pixels: in the terminal's default colours,
// each from its first column, then drawn again from the cells afterwards.
TEST(TerminalWriter, ErasedRowsAreSentAgainFromTheCells) {
    TerminalWriter writer;
    TextScreen screen;
    ShownTerminal shown;
    writer.start(25, 80);
    screen.clearScreen();
    screen.setColor(5, 0);
    screen.locate(2, 1);
    screen.printText("Sphere");
    writer.draw(screen, screen.takeDamage());
    shown.feed(writer.take());
    writer.eraseRows(1, 24);
    std::string expected = "\x1b[0m";
    // ESC [ 1 K erases from the start of the row up to and including the cursor. From column 80
    // this clears the screen's 80 columns and spares whatever lies to their right on a wider
    // terminal.
    for (int row = 1; row <= 24; ++row) expected += "\x1b[" + std::to_string(row) + ";80H\x1b[1K";
    EXPECT_EQ(writer.take(), expected);
    // The shown terminal ignores erasing, so the erased rows are spoilt by hand here, as the
    // picture would do.
    shown.scribble(1, 24);
    screen.markAllDrawn();
    writer.draw(screen, screen.takeDamage());
    const std::string again = writer.take();
    shown.feed(again);
    EXPECT_NE(again.find("Sphere"), std::string::npos);
    EXPECT_EQ(shown.differenceFrom(screen), "");
}

TEST(TerminalWriter, MapsPcColoursOntoAnsi) {
    EXPECT_EQ(sgrFor(0x01), "0;34;40");  // blue
    EXPECT_EQ(sgrFor(0x04), "0;31;40");  // red
    EXPECT_EQ(sgrFor(0x35), "0;35;46");  // magenta on cyan
    EXPECT_EQ(sgrFor(0x0B), "0;96;40");  // light cyan is bright
    // The low four bits are the foreground, the next three the background and the top bit blinks:
    // 0x86 is PC colour 6, ANSI 33, on black, with 5 added for the blink.
    EXPECT_EQ(sgrFor(0x86), "0;33;40;5");  // blinking brown
}

TEST(TerminalWriter, SendsAColourOnlyWhenItChanges) {
    Drawn d;
    d.screen.setColor(5, 0);
    d.screen.locate(3, 1);
    d.screen.printText("ab");
    d.screen.printText("cd");
    EXPECT_EQ(d.take(), "\x1b[3;1H\x1b[0;35;40mabcd");
    d.screen.setColor(5, 11);
    d.screen.locate(3, 1);
    d.screen.printText("ab");
    // The row is unchanged, so a move within it is enough, and the foreground is still 5, so the
    // background goes alone. Background 11 keeps its low three bits, 3, which is ANSI 46.
    EXPECT_EQ(d.take(), "\x1b[1G\x1b[46mab");
}

TEST(TerminalWriter, TranslatesGlyphsAndNeverSendsRawControlBytes) {
    Drawn d;
    d.screen.locate(1, 1);
    // The length is given because the text ends in a zero byte, which would otherwise end the
    // string early.
    d.screen.printText(std::string("\x1b]0;x\x07\x01\xdb\x00", 9));
    const std::string out = d.take();
    // ESC drawn as its glyph U+2190, BEL rings, then ] 0 ; x, a smiley, a full block, a blank.
    EXPECT_NE(out.find("\xe2\x86\x90]0;x"), std::string::npos) << out;
    EXPECT_NE(out.find("\xe2\x98\xba\xe2\x96\x88 "), std::string::npos) << out;
    std::size_t escapes = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\x1b') {
            ++escapes;
            EXPECT_EQ(out[i + 1], '[') << "escape not followed by CSI at " << i;
        }
    }
    // Guards the loop above: without a single escape in the output it would have checked nothing.
    EXPECT_GT(escapes, 0u);
}

TEST(TerminalWriter, UnchangedCellsAreNotSentAgain) {
    Drawn d;
    d.screen.locate(5, 5);
    d.screen.printText("same");
    d.take();
    d.screen.locate(5, 5);
    d.screen.printText("same");
    EXPECT_EQ(d.take(), "");
    // Once the writer's record is dropped, the same text counts as unknown and is sent again.
    d.writer.forget();
    d.screen.locate(5, 5);
    d.screen.printText("same");
    EXPECT_NE(d.take().find("same"), std::string::npos);
}

TEST(TerminalWriter, ScrollsThroughTheScrollRegionAndFillsTheNewRow) {
    Drawn d;
    d.screen.setColor(1, 3);
    d.screen.locate(24, 1);
    d.screen.printLine("");
    const std::string out = d.take();
    // The move is seven bytes and the line feed the eighth. No region is sent before them, since
    // the start has already set rows 1 to 24.
    EXPECT_EQ(out.substr(0, 8), "\x1b[24;1H\n") << out;
    EXPECT_NE(out.find(std::string(80, ' ')), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;34;46m"), std::string::npos) << out;
}

// The whole screen scrolls through a scroll region of the whole terminal;
// the text window takes its own region back for its next scroll.
TEST(TerminalWriter, ScrollsTheWholeScreenAndThenTheWindowAgain) {
    Drawn d;
    d.screen.setScrolling(TextScreen::Scrolling::WholeScreen);
    d.screen.locate(25, 1);
    d.screen.lineEnd();
    std::string out = d.take();
    // The region must come before the move, because setting it homes the cursor and the line feed
    // would no longer fall on the last row.
    EXPECT_TRUE(out.starts_with("\x1b[r\x1b[25;1H\n")) << out;
    EXPECT_NE(out.find(std::string(80, ' ')), std::string::npos) << "row 25 filled\n" << out;
    d.screen.lineEnd();
    out = d.take();
    EXPECT_TRUE(out.starts_with("\x1b[25;1H\n")) << "the region is kept\n" << out;

    d.screen.setScrolling(TextScreen::Scrolling::Window);
    d.screen.locate(24, 1);
    d.screen.lineEnd();
    out = d.take();
    EXPECT_TRUE(out.starts_with("\x1b[1;24r\x1b[24;1H\n")) << out;
}

// After the terminal is taken over again (a resize, a continue after a
// stop) the cursor's visibility and shape are sent again.
TEST(TerminalWriter, ShowsTheCursorAgainAfterATakeOver) {
    for (const auto shape : {CursorShape::Underline, CursorShape::Block}) {
        const std::string code = shape == CursorShape::Block ? "\x1b[2 q" : "\x1b[4 q";
        TerminalWriter w;
        w.start(25, 80);
        w.showCursor(1, 30, shape);
        w.take();
        // The second start must forget that the cursor is already shown in this shape and place,
        // or the same showCursor() call below could find nothing to send.
        w.start(25, 80);
        const std::string start = w.take();
        EXPECT_NE(start.find("\x1b[?25l"), std::string::npos) << start;
        w.showCursor(1, 30, shape);
        const std::string shown = w.take();
        EXPECT_NE(shown.find(code), std::string::npos) << shown;
        EXPECT_NE(shown.find("\x1b[1;30H"), std::string::npos) << shown;
        EXPECT_TRUE(shown.ends_with("\x1b[?25h")) << shown;
        w.finish(24, 1);
        EXPECT_NE(w.take().find("\x1b[0 q"), std::string::npos) << "the terminal's own shape back";
    }
}

TEST(TerminalWriter, MovingAHighlightSendsAFewDozenBytes) {
    Drawn d;
    const std::string a(26, 'a'), b(26, 'b');
    d.screen.setColor(5, 0);
    d.screen.locate(3, 1);
    d.screen.printText(a);
    d.screen.locate(4, 1);
    d.screen.printText(b);
    d.screen.setColor(5, 11);
    d.screen.locate(3, 1);
    d.screen.printText(a);
    d.take();
    // Down: unhighlight the first, highlight the second.
    d.screen.setColor(5, 0);
    d.screen.locate(3, 1);
    d.screen.printText(a);
    d.screen.setColor(5, 11);
    d.screen.locate(4, 1);
    d.screen.printText(b);
    const std::string out = d.take();
    // The letters take 52 bytes, which leaves 28. Two moves of 6 bytes and two full colour
    // sequences of 10 would need 32, so the writer has to save on the colours.
    EXPECT_LE(out.size(), 80u) << out;
}

TEST(TerminalWriter, GivesTheTerminalBack) {
    TerminalWriter w;
    // Larger than 25 by 80 in both directions, so that the start has to blank an area to the right
    // of the screen and another below it.
    w.start(30, 100);
    const std::string start = w.take();
    EXPECT_NE(start.find("\x1b[?25l"), std::string::npos);
    EXPECT_NE(start.find("\x1b[?7l"), std::string::npos);
    EXPECT_NE(start.find("\x1b[?1036h"), std::string::npos);  // Alt as an ESC prefix
    EXPECT_NE(start.find("\x1b[1;24r"), std::string::npos);
    EXPECT_NE(start.find("\x1b[1;81H\x1b[K"), std::string::npos);  // right of the screen blanked
    EXPECT_NE(start.find("\x1b[26;1H\x1b[J"), std::string::npos);  // below it
    w.showCursor(3, 4, CursorShape::Block);
    w.finish(24, 1);
    const std::string end = w.take();
    EXPECT_NE(end.find("\x1b[r"), std::string::npos);
    EXPECT_NE(end.find("\x1b[?7h"), std::string::npos);
    EXPECT_NE(end.find("\x1b[?1036l"), std::string::npos);
    EXPECT_NE(end.find("\x1b[0 q"), std::string::npos);
    // The final move has to follow the region reset, which homes the cursor, and the cursor is
    // made visible last, when it is already in place.
    EXPECT_TRUE(end.ends_with("\x1b[24;1H\x1b[?25h")) << end;
}

}  // namespace
}  // namespace halvorin
