// Tests of prompted line entry with its keys read from redirected input:
// the converted result, a refused entry asked for again, the end of input,
// a break, and where a long entry is drawn near the bottom of the window.
#include "console/line_entry.hpp"

#include "base/fatal.hpp"
#include "support/fake_terminal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace halvorin {
namespace {

// Input that is no terminal, holding the given bytes, and an output that is
// no terminal either; the console built on it reads its keys from there.
class RedirectedInput : public ::testing::Test {
protected:
    TerminalPort& feed(const std::string& bytes) {
        terminal_ = FakeTerminal{};
        terminal_.inputTty = false;
        terminal_.outputTty = false;
        terminal_.type(bytes);
        return terminal_;
    }

private:
    FakeTerminal terminal_;
};

TEST_F(RedirectedInput, ResultOfTheFirstEntryThatPasses) {
    const std::pair<std::string, std::string> cases[] = {
        {"  scene.pov  \r", "scene.pov"},
        {"\r", ""},
        {"a,b\r\"a,b\"\r", "a,b"},
        {"\"x\"y\rnext\r", "next"},
        {"ab\ncd\r", "abcd"},
        {"abc\x1b" "d\r", "d"},
    };
    for (const auto& [input, expected] : cases) {
        Console console(feed(input));
        EXPECT_EQ(promptLine(console, ""), expected) << "input: " << input;
    }
}

TEST_F(RedirectedInput, InputEndingBeforeEnterIsFatal) {
    Console console(feed("name"));
    try {
        promptLine(console, "");
        FAIL() << "returned at the end of input";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.number(), InputPastEndOfFile);
    }
}

TEST_F(RedirectedInput, CtrlCBreaksOff) {
    Console console(feed("ab\x03" "cd\r"));
    EXPECT_THROW(promptLine(console, ""), BreakRequest);
}

std::string rowText(const TextScreen& screen, int row) {
    std::string text;
    for (int c = 1; c <= TextScreen::kColumns; ++c) text += static_cast<char>(screen.cell(row, c).ch);
    return text;
}

// An entry that runs past the end of the window's last row scrolls the
// window, also when the prompt filled that row; row 25 stays blank. The
// prompt's text is put on the screen by hand: redirected output draws none.
TEST_F(RedirectedInput, EntryPastTheLastWindowRowScrolls) {
    struct Case {
        std::string before;  // on row 24, ending where the entry starts
        std::string entry;
        std::string row23, row24;
    };
    const std::string as(54, 'a'), bs(80, 'b');
    const Case cases[] = {
        {std::string(26, '>'), as + "cdefg", std::string(26, '>') + as, "cdefg"},
        {bs, "cdefg", bs, "cdefg"},
    };
    for (const Case& c : cases) {
        Console console(feed(c.entry + "\r"));
        TextScreen& screen = console.screen();
        screen.clearScreen();
        screen.locate(24, 1);
        screen.writeText(c.before);
        ASSERT_EQ(promptLine(console, ""), c.entry);
        const std::string where = "entry of " + std::to_string(c.entry.size()) + " after " +
                                  std::to_string(c.before.size()) + " columns";
        EXPECT_EQ(rowText(screen, 23), c.row23) << where;
        EXPECT_EQ(rowText(screen, 24), c.row24 + std::string(80 - c.row24.size(), ' ')) << where;
        EXPECT_EQ(rowText(screen, 25), std::string(80, ' ')) << where;
    }
}

// An entry whose last character fills its row leaves the line full: the
// window does not scroll before a further character, and the line end
// after Enter goes to the row below (the cursor is left where Enter took it).
TEST_F(RedirectedInput, AnEntryEndingInColumn80LeavesTheLineFull) {
    struct Case {
        int row;
        std::string before;
        std::string entry;
    };
    const Case cases[] = {
        {24, std::string(26, '>'), std::string(54, 'a')},
        {24, std::string(26, '>'), std::string(134, 'a')},
        {1, std::string(26, '>'), std::string(54, 'a')},
        {24, std::string(80, '>'), std::string(80, 'a')},
    };
    for (const Case& c : cases) {
        Console console(feed(c.entry + "\r"));
        TextScreen& screen = console.screen();
        screen.clearScreen();
        screen.locate(c.row, 1);
        screen.writeText(c.before);
        ASSERT_EQ(promptLine(console, ""), c.entry);
        const std::string where = "entry of " + std::to_string(c.entry.size()) + " after " +
                                  std::to_string(c.before.size()) + " columns on row " + std::to_string(c.row);
        const std::string all = c.before + c.entry;
        const int rows = static_cast<int>(all.size() / 80);
        const int lastRow = std::min(c.row + rows, 25) - 1;
        for (int r = 0; r < rows; ++r) {
            EXPECT_EQ(rowText(screen, lastRow - rows + 1 + r), all.substr(static_cast<std::size_t>(r) * 80, 80))
                << where;
        }
        EXPECT_EQ(screen.row(), lastRow) << where;
        EXPECT_EQ(screen.column(), 81) << where;
        if (lastRow < 24) {
            EXPECT_EQ(rowText(screen, lastRow + 1), std::string(80, ' ')) << where;
        }
    }
}

}  // namespace
}  // namespace halvorin
