// The pane command around the program and the checks that it gave the
// terminal back.
#include "support/terminal_check.hpp"

#include <gtest/gtest.h>

namespace halvorin::e2e {

// Wraps the program in a shell script that saves the terminal's modes on both sides of it and then
// prints a fixed pattern, and compares the files and the screen with what a restored terminal
// gives. The closing "sh" becomes $0, so the program and arguments added after it are the script's
// "$@". The mode files are read without waiting, so the program must have ended before they are
// compared.
const std::vector<std::string> kAfterwards = {
    "sh", "-c",
    "ulimit -c 0\n"
    "stty -a > before.modes 2>&1\n"
    "\"$@\"\n"
    "echo $? > after.status\n"
    "stty -a > after.modes 2>&1\n"
    "seq 1 40\n"
    "head -c 100 /dev/zero | tr '\\0' W\n"
    "echo\n"
    "printf LAST\n",
    "sh"};

void expectModesGivenBack(const WorkFolder& folder) {
    EXPECT_EQ(folder.read("after.modes"), folder.read("before.modes"))
        << "the terminal's modes after the program differ from those before it";
}

void expectScreenGivenBack(TmuxSession& session) {
    const Screen screen = session.waitForText("LAST");
    // Counting up from LAST in row 25, the 100 W take rows 24 (20 of them) and 23 (80), 40 stands
    // in row 22, and 21 rows higher row 1 holds 19.
    EXPECT_EQ(screen.row(25).substr(0, 5), "LAST ") << screen.dump();
    EXPECT_EQ(screen.row(24), std::string(20, 'W') + std::string(60, ' ')) << screen.dump();
    EXPECT_EQ(screen.row(23), std::string(80, 'W')) << screen.dump();
    EXPECT_TRUE(screen.row(22).starts_with("40")) << screen.dump();
    EXPECT_TRUE(screen.row(1).starts_with("19")) << screen.dump();
    EXPECT_EQ(screen.cursor, (CursorState{25, 5, true})) << screen.dump();
    // LAST is printed with no colour of its own, so any colour or blinking here was left behind by
    // the program.
    EXPECT_EQ(screen.at(25, 1).fg, kDefaultColour);
    EXPECT_EQ(screen.at(25, 1).bg, kDefaultColour);
    EXPECT_FALSE(screen.at(25, 1).blink);
}

void expectTerminalGivenBack(TmuxSession& session, const WorkFolder& folder) {
    expectModesGivenBack(folder);
    expectScreenGivenBack(session);
}

}  // namespace halvorin::e2e
