// Signals and the commands the program runs, end to end: every signal whose
// default action ends the process gives the terminal back first, a stop from
// outside gives it back before stopping, a signal while a command runs ends
// the command too, and running out of memory at the very start is reported.
#include "support/halvorin_run.hpp"
#include "support/processes.hpp"
#include "support/start_recorder.hpp"
#include "support/terminal_check.hpp"
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kHeader = "HEADER\r\n";

bool highlighted(const Screen& s, int row) { return pcBackground(s.at(row, 1)) == 3; }

// ---- Signals that end the program --------------------------------------

struct EndingSignal {
    int signal;
    const char* name;
};

void PrintTo(const EndingSignal& test, std::ostream* out) { *out << test.name; }

class EndingSignals : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(EndingSignals, GiveTheTerminalBackAndKeepTheScene) {
    const EndingSignal& param = GetParam();
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Apple", "A.DEF"}, {"Bread", "B.DEF"}});
    auto session = startHalvorin(folder, {.prefix = kAfterwards});
    passIntroduction(*session);
    session->sendKeys({"Enter", "Down"});
    session->waitFor("the second label highlighted", [](const Screen& s) { return highlighted(s, 4); });
    const int program = waitForChild(session->programPid());
    ASSERT_EQ(::kill(program, param.signal), 0);

    ASSERT_EQ(session->waitForExit(), std::optional<int>(0));
    EXPECT_EQ(folder.read("after.status"), std::to_string(128 + param.signal) + "\n");
    EXPECT_EQ(folder.read("TEMP.POV"), std::string(kHeader) + "A.DEF\r\n");
    expectTerminalGivenBack(*session, folder);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndingSignals,
    ::testing::Values(EndingSignal{SIGQUIT, "Quit"}, EndingSignal{SIGUSR1, "Usr1"}, EndingSignal{SIGUSR2, "Usr2"},
                      EndingSignal{SIGALRM, "Alrm"}, EndingSignal{SIGVTALRM, "Vtalrm"},
                      EndingSignal{SIGPROF, "Prof"}, EndingSignal{SIGXCPU, "Xcpu"}, EndingSignal{SIGPWR, "Pwr"},
                      EndingSignal{SIGSYS, "Sys"}, EndingSignal{SIGTRAP, "Trap"},
                      EndingSignal{SIGSTKFLT, "Stkflt"}, EndingSignal{SIGIO, "Io"},
                      EndingSignal{SIGRTMIN, "Rtmin"}, EndingSignal{SIGRTMIN + 7, "RtminPlus7"},
                      EndingSignal{SIGRTMAX, "Rtmax"}),
    [](const ::testing::TestParamInfo<EndingSignal>& test) { return std::string(test.param.name); });

// A signal the program was started with ignored (nohup, a shell's trap '')
// is the user's choice: it stays ignored and the run goes on.
TEST(IgnoredSignals, StayIgnored) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Apple", "A.DEF"}, {"Bread", "B.DEF"}});
    auto session = startHalvorin(folder, {.prefix = {"sh", "-c", "trap '' HUP USR1 TSTP; exec \"$@\"", "sh"}});
    passIntroduction(*session);
    const int program = session->programPid();
    for (const int sig : {SIGHUP, SIGUSR1, SIGTSTP}) ASSERT_EQ(::kill(program, sig), 0);
    session->sendKeys({"Enter", "Down"});
    session->waitFor("the second label highlighted", [](const Screen& s) { return highlighted(s, 4); });
    session->sendKeys({"Escape"});
    session->waitForText("Save As what file name -->");
    session->sendText("out.pov");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), std::optional<int>(0));
    EXPECT_EQ(folder.read("out.pov"), "HEADER\r\nA.DEF\r\nFOOTER\r\n");
}

// A CPU time limit: SIGXCPU from the kernel, not from kill. CPU time carries
// over an exec, so a shell that has used 1.1 s of it starts the program under
// a soft limit of 1 s; the kernel sends SIGXCPU at the first clock tick that
// finds the program running. An arrow key keeps it running for microseconds,
// far less than a tick, so the keys sent here insert a 4 MB snippet: each
// Enter keeps the program on the processor for several ticks.
TEST(CpuLimit, SigxcpuGivesTheTerminalBack) {
    WorkFolder folder;
    folder.templates();
    std::string big;
    for (std::string line(78, 'x'); big.size() < (4u << 20);) big += line + "\r\n";
    folder.write("DEF/A.DEF", big);
    folder.catalogue({{"Apple", "A.DEF"}, {"Bread", "B.DEF"}});
    std::vector<std::string> prefix = kAfterwards;
    prefix.insert(prefix.end(), {"bash", "-c",
                                 "while :; do read -r -a s < /proc/$$/stat; (( s[13] + s[14] >= 110 )) && break; done\n"
                                 "exec prlimit --cpu=1:unlimited -- \"$@\"",
                                 "bash"});
    auto session = startHalvorin(folder, {.prefix = prefix});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!folder.exists("after.status") && std::chrono::steady_clock::now() < deadline) {
        session->sendKeys({"Enter"});
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(session->waitForExit(), std::optional<int>(0));
    EXPECT_EQ(folder.read("after.status"), std::to_string(128 + SIGXCPU) + "\n");
    expectTerminalGivenBack(*session, folder);
}

// ---- A stop from outside --------------------------------------------------

// halvorin as a job of an interactive shell with job control, as a user runs it.
std::unique_ptr<TmuxSession> startUnderShell(const WorkFolder& folder) {
    TmuxOptions t;
    t.command = {"bash", "--norc", "--noprofile", "--noediting", "-i"};
    t.workingDir = folder.path();
    const char* path = std::getenv("PATH");
    t.env = {{"PATH", fs::path(PCXSHOW_BINARY).parent_path().string() + ":" + (path ? path : "/usr/bin:/bin")},
             {"PS1", "$ "},
             {"HISTFILE", "/dev/null"}};
    auto session = std::make_unique<TmuxSession>(t);
    session->waitForText("$ ");
    return session;
}

// Saves as out.pov, waits for the program to end and asks the shell for its
// exit status: a normal end with an empty scene.
void saveUnderShellAndExpectNormalEnd(TmuxSession& session, const WorkFolder& folder, int program) {
    session.sendKeys({"Escape"});
    session.waitForText("Save As what file name -->");
    session.sendText("out.pov");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(waitForEnd(program));
    session.sendText("echo $? > after.status");
    session.sendKeys({"Enter"});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (folder.read("after.status").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(folder.read("after.status"), "0\n");
    EXPECT_EQ(folder.read("out.pov"), "HEADER\r\nFOOTER\r\n");
}

TEST(StopFromOutside, GivesTheTerminalBackUntilTheJobIsContinued) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"First", "A.DEF"}, {"Second", "B.DEF"}, {"Third", "C.DEF"}});
    auto session = startUnderShell(folder);
    const int shell = session->programPid();
    session->sendText("stty -a > before.modes");
    session->sendKeys({"Enter"});
    session->sendText(HALVORIN_BINARY);
    session->sendKeys({"Enter"});
    passIntroduction(*session);
    session->waitFor("the first label highlighted", [](const Screen& s) { return highlighted(s, 3); });
    const int program = waitForChild(shell, HALVORIN_BINARY);

    ASSERT_EQ(::kill(program, SIGTSTP), 0);
    ASSERT_TRUE(waitForProcessState(program, 'T', 10s));
    session->waitForText("Stopped");
    // The shell's own output: its modes, then a long line that must wrap at
    // column 80, and lines that must scroll the whole screen.
    session->sendText("stty -a > stopped.modes; seq 1 40; head -c 100 /dev/zero | tr '\\0' W; echo; printf LAST");
    session->sendKeys({"Enter"});
    const Screen shown = session->waitForText("LAST$ ");
    EXPECT_EQ(shown.row(25).substr(0, 7), "LAST$  ") << shown.dump();
    EXPECT_EQ(shown.row(24), std::string(20, 'W') + std::string(60, ' ')) << shown.dump();
    EXPECT_EQ(shown.row(23), std::string(80, 'W')) << shown.dump();
    EXPECT_TRUE(shown.row(22).starts_with("40")) << shown.dump();
    EXPECT_TRUE(shown.cursor.visible) << shown.dump();
    EXPECT_EQ(shown.at(25, 1).fg, kDefaultColour);
    EXPECT_EQ(shown.at(25, 1).bg, kDefaultColour);
    EXPECT_EQ(folder.read("stopped.modes"), folder.read("before.modes"));

    // Back in the foreground: raw mode and the whole screen again.
    session->sendText("fg");
    session->sendKeys({"Enter"});
    session->waitFor("the catalogue repainted", [](const Screen& s) {
        return s.contains("Press Escape to save and exit") && highlighted(s, 3) && s.text(3, 1, 5) == "First";
    });
    session->sendKeys({"Down"});
    session->waitFor("the second label highlighted",
                     [](const Screen& s) { return highlighted(s, 4) && !highlighted(s, 3); });
    saveUnderShellAndExpectNormalEnd(*session, folder, program);
}

// A stop while a command has the terminal: Ctrl-Z typed for the command
// stops the command's job, and the program, which waits for it, stops with
// it; SIGTSTP sent to the program stops the program, which stops the command
// with it. Either way the shell sees the whole job stopped, and fg continues
// both, the command with the terminal.
class StopDuringCommand : public ::testing::TestWithParam<bool> {};

TEST_P(StopDuringCommand, StopsProgramAndCommandTogether) {
    const bool typed = GetParam();
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"First", "A.DEF"}});
    const std::string interpreter =
        writeStandInViewer(folder, "#!/bin/sh\necho VIEWER WAITS\nread line\necho \"$line\" > viewer.got\n");
    auto session = startUnderShell(folder);
    const int shell = session->programPid();
    session->sendText("COMSPEC=" + interpreter + " " HALVORIN_BINARY);
    session->sendKeys({"Enter"});
    session->waitForText("VIEWER WAITS");
    const int program = waitForChild(shell, HALVORIN_BINARY);
    const int command = waitForChild(program, fs::canonical("/bin/sh").string());

    if (typed) {
        session->sendHex("1a");
    } else {
        ASSERT_EQ(::kill(program, SIGTSTP), 0);
    }
    ASSERT_TRUE(waitForProcessState(program, 'T', 10s));
    ASSERT_TRUE(waitForProcessState(command, 'T', 10s));
    session->waitForText("Stopped");
    session->sendText("fg");
    session->sendKeys({"Enter"});
    session->sendText("hello");
    session->sendKeys({"Enter"});
    passIntroduction(*session);
    EXPECT_EQ(folder.read("viewer.got"), "hello\n");
    saveUnderShellAndExpectNormalEnd(*session, folder, program);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopDuringCommand, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return std::string(test.param ? "CtrlZTypedForTheCommand" : "SigtstpSentToTheProgram");
                         });

// A preview's POV-Ray runs in a session of its own, an orphaned process
// group that SIGTSTP cannot stop: a stop of the program stops it with
// SIGSTOP, and fg continues both. Escape then ends it.
TEST(StopDuringRender, StopsProgramAndPovrayTogether) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"First", "A.DEF"}});
    StartRecorder told(folder.path() / "told");
    folder.write("bin/povray", "#!/bin/sh\n" + told.sendCommand("leader $$") + "\nexec sleep 300\n");
    fs::permissions(folder.path() / "bin/povray", fs::perms::owner_all);
    auto session = startUnderShell(folder);
    const int shell = session->programPid();
    session->sendText("PATH=" + (folder.path() / "bin").string() + ":$PATH " HALVORIN_BINARY " --preview");
    session->sendKeys({"Enter"});
    passIntroduction(*session);
    const int program = waitForChild(shell, HALVORIN_BINARY);
    session->sendKeys({"F2"});
    const int povray = told.numberFor("leader");
    session->waitForText("Escape cancels");

    ASSERT_EQ(::kill(program, SIGTSTP), 0);
    ASSERT_TRUE(waitForProcessState(program, 'T', 10s));
    ASSERT_TRUE(waitForProcessState(povray, 'T', 10s)) << "POV-Ray renders on while the program is stopped";
    session->waitForText("Stopped");
    session->sendText("fg");
    session->sendKeys({"Enter"});
    ASSERT_TRUE(waitForProcessState(povray, 'S', 10s)) << "POV-Ray was not continued";
    session->waitForText("Escape cancels");
    session->sendKeys({"Escape"});
    session->waitForText("Render cancelled");
    EXPECT_TRUE(waitForEnd(povray));
}

// ---- A signal while a command runs ---------------------------------------

struct CommandCase {
    int signal;
    const char* name;
    bool stubborn;  // the viewer ignores the signal and must be killed
};

void PrintTo(const CommandCase& test, std::ostream* out) {
    *out << test.name << (test.stubborn ? " to a stubborn viewer" : " to PCXSHOW");
}

class SignalDuringCommand : public ::testing::TestWithParam<CommandCase> {};

// The splash runs PCXSHOW WRENHOLT.PCX through the shell; PCXSHOW puts the
// terminal in raw mode of its own. A signal to the program ends the viewer
// and whatever it started before the program gives the terminal back.
TEST_P(SignalDuringCommand, EndsTheCommandBeforeTheProgram) {
    const CommandCase& param = GetParam();
    WorkFolder folder;
    folder.copyLibrary();
    folder.write("TEMP.POV", "OLD SCENE\r\n");
    RunOptions options{.prefix = kAfterwards};
    if (param.stubborn) {
        // Raw modes, a child of its own, and deaf to the signal: only SIGKILL ends it.
        const std::string interpreter =
            writeStandInViewer(folder,
                               "#!/bin/sh\ntrap '' TERM HUP INT\nstty raw -echo\nsleep 60 &\necho $! > viewer.child\n"
                               "echo VIEWER WAITS\nwhile :; do sleep 1; done\n");
        options.env.emplace_back("COMSPEC", interpreter);
    }
    auto session = startHalvorin(folder, options);
    const int program = waitForChild(session->programPid(), HALVORIN_BINARY);
    // The command's shell once it runs /bin/sh (before that it is still the
    // program's copy, not yet in a group of its own).
    const int shell = waitForChild(program, fs::canonical("/bin/sh").string());
    int viewerGroup = 0;
    if (param.stubborn) {
        session->waitForText("VIEWER WAITS");
        viewerGroup = processInfo(shell)->group;
    } else {
        viewerGroup = processInfo(shell)->group;
        const int viewer = waitForMember(viewerGroup, std::string(PCXSHOW_BINARY));
        // The picture is up: PCXSHOW has switched echo off (or, on a machine
        // slow enough, has already shown it for its three seconds and ended).
        session->waitFor("the splash picture", [&](const Screen&) {
            std::error_code ec;
            const fs::path tty = fs::read_symlink("/proc/" + std::to_string(viewer) + "/fd/0", ec);
            if (ec) return true;
            return std::system(("stty -F " + tty.string() + " -a | grep -qw -- -echo").c_str()) == 0;
        });
    }
    ASSERT_EQ(::kill(program, param.signal), 0);

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!folder.exists("after.status") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // By the time the program has ended, the command has ended too.
    EXPECT_EQ(livingMembers(viewerGroup), std::vector<int>{}) << "processes of the command's group still run";
    ASSERT_EQ(session->waitForExit(), std::optional<int>(0));
    EXPECT_EQ(folder.read("after.status"), std::to_string(128 + param.signal) + "\n");
    EXPECT_EQ(folder.read("TEMP.POV"), "OLD SCENE\r\n");
    expectModesGivenBack(folder);
    if (param.signal == SIGHUP) return;  // the terminal is gone: nothing is written to it
    expectTerminalGivenBack(*session, folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalDuringCommand,
                         ::testing::Values(CommandCase{SIGTERM, "Term", false}, CommandCase{SIGHUP, "Hup", false},
                                           CommandCase{SIGTERM, "Term", true}, CommandCase{SIGHUP, "Hup", true}),
                         [](const ::testing::TestParamInfo<CommandCase>& test) {
                             return std::string(test.param.name) + (test.param.stubborn ? "ToAStubbornViewer" : "ToPcxshow");
                         });

// ---- Out of memory at the very start -------------------------------------

#ifndef HALVORIN_SANITIZED
// The exit status of halvorin run directly under an address-space limit,
// without a terminal.
int statusUnderLimit(long limit, const fs::path& folder) {
    const std::string command = "cd '" + folder.string() + "' && prlimit --as=" + std::to_string(limit) + " " +
                                HALVORIN_BINARY + " < /dev/null > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether none of the program's code ran: the dynamic loader could not map
// the libraries (status 127), or the kernel could not even map the program
// and its loader and killed it in exec (SIGSEGV, told by the shell as 139).
// Which of the two a small limit gives depends on the program's size.
bool loaderFails(int status) { return status == 127 || status == 128 + SIGSEGV; }

// Below some limit the program's code never runs; from the first limit at
// which it runs, every run up to a normal start ends with the program's own
// one-line report.
TEST(MemoryLimit, EveryAllocationFailureAtTheStartIsReported) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Apple", "A.DEF"}});
    long low = 1L << 20;   // the loader fails
    long high = 64L << 20;  // the program runs
    ASSERT_TRUE(loaderFails(statusUnderLimit(low, folder.path())));
    ASSERT_FALSE(loaderFails(statusUnderLimit(high, folder.path())));
    while (high - low > 4096) {
        const long middle = (low + high) / 2;
        (loaderFails(statusUnderLimit(middle, folder.path())) ? low : high) = middle;
    }
    bool started = false;
    for (long limit = high; limit < high + (1L << 20) && !started; limit += 16 * 1024) {
        SCOPED_TRACE("prlimit --as=" + std::to_string(limit));
        const std::vector<std::string> prefix = {
            "sh", "-c",
            "stty -a > before.modes 2>&1\n"
            "prlimit --as=" + std::to_string(limit) + " -- \"$@\"\n"
            "echo $? > after.status\n"
            "stty -a > after.modes 2>&1\n"
            "printf '\\nLAST'\n",
            "sh"};
        auto session = startHalvorin(folder, {.prefix = prefix});
        const Screen screen = session->waitFor("a report or the introduction", [&](const Screen& s) {
            return folder.exists("after.status") || s.contains("Hit any key to return to system") ||
                   s.contains("Press any key to continue");
        });
        if (screen.contains("Press any key to continue")) {
            started = true;
            break;
        }
        if (screen.contains("Hit any key to return to system")) {
            answerKeyPrompt(*session);
        }
        ASSERT_EQ(session->waitForExit(), std::optional<int>(0));
        const std::string status = folder.read("after.status");
        const Screen last = session->waitForText("LAST");
        EXPECT_EQ(folder.read("after.modes"), folder.read("before.modes"));
        EXPECT_FALSE(last.contains("terminate called")) << last.dump();
        EXPECT_FALSE(last.contains("bad_alloc")) << last.dump();
        if (status == "2\n") {
            EXPECT_TRUE(last.contains("Out of memory")) << last.dump();
        } else if (status == "1\n") {
            bool reported = false;
            for (int r = 1; r <= 25; ++r) reported = reported || reportLength(last.row(r), "Out of memory") > 0;
            EXPECT_TRUE(reported) << last.dump();
        } else {
            ADD_FAILURE() << "exit status " << status << " without a report of the program's own\n" << last.dump();
        }
        fs::remove(folder.path() / "after.status");
    }
    EXPECT_TRUE(started) << "the program never started within 1 MB above the loader's limit";
}
#endif

}  // namespace
}  // namespace halvorin::e2e
