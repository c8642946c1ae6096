// The bytes the terminal writer sends for screen changes.
#include "console/terminal_writer.hpp"

#include <gtest/gtest.h>

namespace halvorin {
namespace {

struct Drawn {
    TerminalWriter writer;
    TextScreen screen{&writer};
    Drawn() {
        writer.start(25, 80);
        writer.take();
    }
};

TEST(TerminalWriter, MapsPcColoursOntoAnsi) {
    EXPECT_EQ(sgrFor(0x01), "0;34;40");  // blue
    EXPECT_EQ(sgrFor(0x04), "0;31;40");  // red
    EXPECT_EQ(sgrFor(0x35), "0;35;46");  // magenta on cyan
    EXPECT_EQ(sgrFor(0x0B), "0;96;40");  // light cyan is bright
    EXPECT_EQ(sgrFor(0x86), "0;33;40;5");  // blinking brown
}

TEST(TerminalWriter, SendsAColourOnlyWhenItChanges) {
    Drawn d;
    d.screen.setColor(5, 0);
    d.screen.locate(3, 1);
    d.screen.printText("ab");
    d.screen.printText("cd");
    EXPECT_EQ(d.writer.take(), "\x1b[3;1H\x1b[0;35;40mabcd");
    d.screen.setColor(5, 11);
    d.screen.locate(3, 1);
    d.screen.printText("ab");
    EXPECT_EQ(d.writer.take(), "\x1b[1G\x1b[46mab");
}

TEST(TerminalWriter, TranslatesGlyphsAndNeverSendsRawControlBytes) {
    Drawn d;
    d.screen.locate(1, 1);
    d.screen.printText(std::string("\x1b]0;x\x07\x01\xdb\x00", 9));
    const std::string out = d.writer.take();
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
    EXPECT_GT(escapes, 0u);
}

TEST(TerminalWriter, UnchangedCellsAreNotSentAgain) {
    Drawn d;
    d.screen.locate(5, 5);
    d.screen.printText("same");
    d.writer.take();
    d.screen.locate(5, 5);
    d.screen.printText("same");
    EXPECT_EQ(d.writer.take(), "");
    d.writer.forget();
    d.screen.locate(5, 5);
    d.screen.printText("same");
    EXPECT_NE(d.writer.take().find("same"), std::string::npos);
}

TEST(TerminalWriter, ScrollsThroughTheScrollRegionAndFillsTheNewRow) {
    Drawn d;
    d.screen.setColor(1, 3);
    d.screen.locate(24, 1);
    d.screen.printLine("");
    const std::string out = d.writer.take();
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
    std::string out = d.writer.take();
    EXPECT_TRUE(out.starts_with("\x1b[r\x1b[25;1H\n")) << out;
    EXPECT_NE(out.find(std::string(80, ' ')), std::string::npos) << "row 25 filled\n" << out;
    d.screen.lineEnd();
    out = d.writer.take();
    EXPECT_TRUE(out.starts_with("\x1b[25;1H\n")) << "the region is kept\n" << out;

    d.screen.setScrolling(TextScreen::Scrolling::Window);
    d.screen.locate(24, 1);
    d.screen.lineEnd();
    out = d.writer.take();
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
    d.writer.take();
    // Down: unhighlight the first, highlight the second.
    d.screen.setColor(5, 0);
    d.screen.locate(3, 1);
    d.screen.printText(a);
    d.screen.setColor(5, 11);
    d.screen.locate(4, 1);
    d.screen.printText(b);
    const std::string out = d.writer.take();
    EXPECT_LE(out.size(), 80u) << out;
}

TEST(TerminalWriter, GivesTheTerminalBack) {
    TerminalWriter w;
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
    EXPECT_TRUE(end.ends_with("\x1b[24;1H\x1b[?25h")) << end;
}

}  // namespace
}  // namespace halvorin
