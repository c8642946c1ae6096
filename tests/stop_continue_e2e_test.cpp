// A stop from outside and a continue: the program takes raw mode back and
// repaints, whatever was done to the terminal while it was stopped.
#include "support/halvorin_run.hpp"
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace halvorin::e2e {
namespace {

using namespace std::chrono_literals;

char processState(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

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
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (processState(pid) != 'T' && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(processState(pid), 'T');

    // What a shell does to a stopped job's terminal: its own, cooked modes.
    const std::string tty = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0").string();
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
