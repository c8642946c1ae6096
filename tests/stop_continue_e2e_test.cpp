// A stop from outside and a continue: the program takes raw mode back and
// repaints, whatever was done to the terminal while it was stopped.
#include "support/halvorin_run.hpp"
#include "support/processes.hpp"
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace halvorin::e2e {
namespace {

using namespace std::chrono_literals;

bool highlighted(const Screen& s, int row) { return pcBackground(s.at(row, 1)) == 3; }

TEST(StopAndContinue, RawModeAndTheScreenComeBack) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"First", "A.DEF"}, {"Second", "B.DEF"}, {"Third", "C.DEF"}});
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    session->waitFor("the first label highlighted", [](const Screen& s) { return highlighted(s, 3); });

    const int pid = session->programPid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    waitForProcessState(pid, 'T', 5s);
    ASSERT_EQ(processState(pid), 'T');

    // What a shell does to a stopped job's terminal: its own, cooked modes.
    const std::string tty = terminalOf(pid);
    ASSERT_EQ(std::system(("stty -F " + tty + " sane").c_str()), 0) << tty;
    ASSERT_EQ(::kill(pid, SIGCONT), 0);

    // In cooked mode a Down would wait for a line end and be echoed.
    session->sendKeys({"Down"});
    const Screen moved = session->waitFor("the second label highlighted",
                                          [](const Screen& s) { return highlighted(s, 4) && !highlighted(s, 3); });
    EXPECT_EQ(moved.text(3, 1, 5), "First") << moved.dump();
    EXPECT_FALSE(moved.contains("^[")) << moved.dump();
    session->sendKeys({"Escape"});
    session->waitForText("Save As what file name -->");
    session->sendText("out.pov");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), 0);
    EXPECT_EQ(folder.read("out.pov"), "HEADER\r\nFOOTER\r\n");
}

}  // namespace
}  // namespace halvorin::e2e
