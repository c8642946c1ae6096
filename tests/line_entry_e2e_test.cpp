// Prompted line entry on the screen, end to end at the save prompt: the
// editing keys, the 255-character limit and an entry wrapping past column 80.
#include "support/halvorin_run.hpp"
#include "support/run_fixture.hpp"
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin::e2e {
namespace {

constexpr std::string_view kPrompt = "Save As what file name -->";
constexpr int kEntryColumn = 27;

// The program at its save prompt, in a folder with a one-object catalogue.
class LineEntry : public AtSavePrompt {
protected:
    // Waits until row 1 shows the prompt, then `entry`, then blanks, with
    // the cursor in the given column.
    Screen waitForEntry(const std::string& entry, int cursorColumn, const std::string& what) {
        const std::string expected =
            std::string(kPrompt) + entry + std::string(80 - kPrompt.size() - entry.size(), ' ');
        return session_->waitFor(what + ": entry \"" + entry + "\"", [&](const Screen& s) {
            return s.row(1) == expected && s.cursor.row == 1 && s.cursor.column == cursorColumn;
        });
    }

    // The saved scene's name once Enter is pressed: the one new file.
    void expectSavedAs(const std::string& name) {
        session_->sendKeys({"Enter"});
        session_->waitForText("use this program to with POV-Ray v3.0 beta 7a.");
        EXPECT_EQ(session_->waitForExit(), 0);
        EXPECT_EQ(folder_.read(name), "HEADER\r\nFOOTER\r\n") << name;
        EXPECT_FALSE(folder_.exists("TEMP.POV"));
    }
};

TEST_F(LineEntry, EditingKeysChangeTheLineAndTheScreenAtOnce) {
    struct Step {
        std::string text;                 // typed first
        std::vector<std::string> keys;    // then these keys, one at a time
        std::string more;                 // then this text
        std::string entry;                // the line shown afterwards
        int cursor;                       // the cursor's index in it
    };
    const Step steps[] = {
        {"abcdef", {"Home"}, "X", "Xbcdef", 1},
        {"abcdef", {"Home", "DC"}, "", "bcdef", 0},
        {"abcdef", {"End", "DC"}, "", "abcdef", 6},
        {"abcdef", {"BSpace", "BSpace"}, "", "abcd", 4},
        {"abcdef", {"Home", "BSpace"}, "", "bcdef", 0},
        {"abc", {"Left", "Left"}, "Z", "aZc", 2},
        {"abc", {"Home", "Right"}, "Z", "aZc", 2},
        {"ab", {"Right", "Right"}, "c", "ab  c", 5},
        {"abc", {"Home", "IC"}, "ZY", "ZYabc", 2},
        {"abc", {"IC", "Left"}, "Z", "abZ", 3},
        {"abc", {"Home", "IC", "IC"}, "Z", "Zbc", 1},
        {"ab", {"Tab"}, "c", "ab      c", 9},
        {"abc", {"Home", "IC", "End"}, "d", "abcd", 4},
    };
    for (const auto& step : steps) {
        const std::string what = step.text + " then keys ending in " + step.keys.back() + " then " + step.more;
        session_->sendText(step.text);
        waitForEntry(step.text, kEntryColumn + static_cast<int>(step.text.size()), what);
        for (const auto& key : step.keys) session_->sendKeys({key});
        if (!step.more.empty()) session_->sendText(step.more);
        waitForEntry(step.entry, kEntryColumn + step.cursor, what);
        // Escape erases the line and switches insert mode off for the next step.
        session_->sendKeys({"Escape"});
        waitForEntry("", kEntryColumn, what + ", erased");
    }
    session_->sendText("  final.pov");
    session_->sendKeys({"Right"});
    waitForEntry("  final.pov ", kEntryColumn + 12, "a blank added by Right");
    expectSavedAs("final.pov");
}

TEST_F(LineEntry, HoldsAtMost255CharactersOverFourRows) {
    std::string typed;
    for (int i = 0; i < 300; ++i) typed += static_cast<char>('a' + i % 26);
    // Typed in groups of up to 16 that arrive together, each shown before the
    // next is sent, then one at a time up to the limit, then the rest at once.
    std::size_t sent = 0;
    const auto waitForLength = [&](std::size_t length) {
        const std::size_t last = length - 1 + kPrompt.size();  // 0-based cell of the last character
        const int row = static_cast<int>(last / 80) + 1;
        const int column = static_cast<int>(last % 80) + 1;
        session_->waitFor(std::to_string(length) + " characters shown", [&](const Screen& s) {
            return s.text(row, column, 1) == typed.substr(length - 1, 1);
        });
    };
    for (; sent + 16 <= 240; sent += 16) {
        session_->sendText(typed.substr(sent, 16));
        waitForLength(sent + 16);
    }
    for (; sent < 255; ++sent) {
        session_->sendText(typed.substr(sent, 1));
        waitForLength(sent + 1);
    }
    session_->sendText(typed.substr(sent));
    session_->sendText(typed.substr(0, 1));
    // The refused characters leave nothing; the cursor stays after the 255th.
    const Screen screen = session_->waitFor("cursor after the 255th character", [](const Screen& s) {
        return s.cursor.row == 4 && s.cursor.column == 42;
    });
    const std::string kept = typed.substr(0, 255);
    EXPECT_EQ(screen.row(1), std::string(kPrompt) + kept.substr(0, 54)) << screen.dump();
    EXPECT_EQ(screen.row(2), kept.substr(54, 80)) << screen.dump();
    EXPECT_EQ(screen.row(3), kept.substr(134, 80)) << screen.dump();
    EXPECT_EQ(screen.row(4), kept.substr(214) + std::string(39, ' ')) << screen.dump();
    EXPECT_EQ(screen.row(5), std::string(80, ' ')) << screen.dump();
    expectSavedAs(kept);
}

TEST_F(LineEntry, AnEntryWrapsAtColumn80AndShrinksBackAcrossTheRows) {
    const std::string typed = std::string(54, 'w') + "0123456789";
    session_->sendText(typed);
    Screen screen = session_->waitFor("wrapped entry", [](const Screen& s) { return s.text(2, 1, 10) == "0123456789"; });
    EXPECT_EQ(screen.row(1), std::string(kPrompt) + std::string(54, 'w')) << screen.dump();
    EXPECT_EQ(screen.cursor, (CursorState{2, 11, true}));

    for (int i = 0; i < 11; ++i) session_->sendKeys({"BSpace"});
    // A capture can catch the cursor in column 80 with the last w still
    // drawn there (between the program's writes): the eleventh has taken
    // effect once that cell is blank.
    screen = session_->waitFor("shrunk back to row 1", [](const Screen& s) {
        return s.cursor.row == 1 && s.cursor.column == 80 && s.text(1, 80, 1) == " ";
    });
    EXPECT_EQ(screen.row(1), std::string(kPrompt) + std::string(53, 'w') + " ") << screen.dump();
    EXPECT_EQ(screen.row(2), std::string(80, ' ')) << "the cells left over are blanked\n" << screen.dump();

    session_->sendKeys({"Home"});
    session_->sendText("X");
    session_->sendKeys({"End"});
    session_->sendText("YZ");
    screen = session_->waitFor("YZ after the end", [](const Screen& s) { return s.text(2, 1, 1) == "Z"; });
    EXPECT_EQ(screen.text(1, 27, 1), "X") << screen.dump();
    EXPECT_EQ(screen.text(1, 80, 1), "Y") << screen.dump();
    EXPECT_EQ(screen.cursor, (CursorState{2, 2, true}));
    expectSavedAs("X" + std::string(52, 'w') + "YZ");
}

}  // namespace
}  // namespace halvorin::e2e
