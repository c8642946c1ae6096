// The tmux harness: the capture parser on fixed input, and TmuxSession
// against small shell scripts run in the pane.
#include "support/tmux_session.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace halvorin::e2e {
namespace {

using namespace std::chrono_literals;

// The input with ESC and other control bytes spelled out, for failure messages.
using test::showBytes;

// Cells are compared as wholes, so an argument left out still states an expectation: cell("A", 4,
// 1) also demands that bold and blink are off.
Cell cell(std::string glyph, int fg = kDefaultColour, int bg = kDefaultColour, bool bold = false,
          bool blink = false) {
    return Cell{std::move(glyph), fg, bg, bold, blink};
}

// Each case checks a single cell of the parsed capture. Row and column count from 1, as Screen::at
// does.
struct ParseCase {
    const char* name;
    std::string capture;
    int row;
    int column;
    Cell expected;
};

TEST(ParseCapture, ReadsGlyphsAndAttributes) {
    // Codes 30-37 and 40-47 stand for colours 0-7, and 90-97 and 100-107 for 8-15, so 95 gives 13
    // and 104 gives 12. In the true colour case the values 1;2;3 must be skipped, since a 1 read
    // as a code of its own would switch on bold, while the 44 after them must still set background
    // 4.
    const ParseCase cases[] = {
        {"separate colour codes", "\x1b[34m\x1b[41mA", 1, 1, cell("A", 4, 1)},
        {"combined parameters", "\x1b[34;41mA", 1, 1, cell("A", 4, 1)},
        {"bright foreground", "\x1b[95mA", 1, 1, cell("A", 13)},
        {"bright background", "\x1b[104mA", 1, 1, cell("A", kDefaultColour, 12)},
        {"bold and blink", "\x1b[1;5mA", 1, 1, cell("A", kDefaultColour, kDefaultColour, true, true)},
        {"blink off, bold off", "\x1b[1;5mA\x1b[25;22mB", 1, 2, cell("B")},
        {"reset clears everything", "\x1b[1;5;31;42mA\x1b[0mB", 1, 2, cell("B")},
        {"empty SGR resets", "\x1b[31mA\x1b[mB", 1, 2, cell("B")},
        {"reset then bold in one", "\x1b[31;5mA\x1b[0;1mB", 1, 2,
         cell("B", kDefaultColour, kDefaultColour, true)},
        {"default colours", "\x1b[31;41mA\x1b[39;49mB", 1, 2, cell("B")},
        {"256 colours", "\x1b[38;5;200;48;5;17mA", 1, 1, cell("A", 200, 17)},
        {"true colour skips its values", "\x1b[38;2;1;2;3;44mA", 1, 1, cell("A", kTrueColour, 4)},
        {"colon sub-parameters", "\x1b[38:5:9m\x1b[4:3mA", 1, 1, cell("A", 9)},
        {"attributes carry to the next line", "\x1b[31;44mA\nB", 2, 1, cell("B", 1, 4)},
        {"UTF-8 glyphs one column each", "\xe2\x98\xba\xe2\x99\xa5\xe2\x96\x88x", 1, 3,
         cell("\xe2\x96\x88")},
        {"wide glyph leaves an empty right half", "\xe4\xb8\xad" "x", 1, 2, cell("")},
        {"after a wide glyph", "\xe4\xb8\xad" "x", 1, 3, cell("x")},
        {"combining mark joins its base", "e\xcc\x81x", 1, 1, cell("e\xcc\x81")},
        {"after a combining mark", "e\xcc\x81x", 1, 2, cell("x")},
        {"title and cursor sequences take no cell", "\x1b]2;t\a\x1b[?25lA", 1, 1, cell("A")},
        {"short row filled with blanks", "\x1b[41mA", 1, 80, cell(" ")},
        {"missing rows are blank", "A", 25, 1, cell(" ")},
        {"text past the last column is dropped", std::string(81, 'x') + "\ny", 2, 1, cell("y")},
        {"invalid UTF-8 shows a replacement", "\xff", 1, 1, cell("\xef\xbf\xbd")},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + showBytes(c.capture));
        const Screen screen = parseCapture(c.capture, 80, 25);
        EXPECT_EQ(screen.at(c.row, c.column), c.expected)
            << "at row " << c.row << ", column " << c.column;
    }
}

TEST(Screen, RowsKeepTrailingBlanksAndRangesAreChecked) {
    // The literal is split because a \x escape takes in every hex digit that follows: without the
    // break, the c and d of "cd" would become part of \xba.
    const Screen screen = parseCapture("ab\n\xe2\x98\xba" "cd", 80, 25);
    EXPECT_EQ(screen.row(1), "ab" + std::string(78, ' '));
    EXPECT_EQ(screen.text(2, 1, 3), "\xe2\x98\xba" "cd");
    EXPECT_TRUE(screen.contains("\xe2\x98\xba" "cd"));
    EXPECT_FALSE(screen.contains("abc"));
    EXPECT_THROW(screen.at(26, 1), std::out_of_range);
    EXPECT_THROW(screen.at(1, 81), std::out_of_range);
    // Three columns from 79 would reach 81, one past the edge. The start is valid here, so this
    // checks the end of the range.
    EXPECT_THROW(screen.text(1, 79, 3), std::out_of_range);
    EXPECT_NE(screen.dump().find(" 2 |\xe2\x98\xba" "cd "), std::string::npos) << screen.dump();
}

// The body runs under sh -c. Scripts that must stay alive while the screen is read end in a long
// sleep; with exec the sleep takes the shell's place and keeps its process id.
TmuxOptions script(std::string body) {
    return TmuxOptions{.command = {"sh", "-c", std::move(body)}};
}

TEST(TmuxSession, ReadsColoursGlyphsCursorAndTitle) {
    // The doubled backslashes leave the octal escapes for the shell's printf to turn into control
    // bytes, while the glyphs go in as ready UTF-8. After the text, the cursor is put at row 2,
    // column 40, then hidden, and the title comes last.
    TmuxSession session(script(
        "printf '\\033[34;41mAB\\033[0m \\033[95;5mC\\033[0m\\n"
        "\xe2\x98\xba\xe2\x99\xa5\xe2\x96\x88\\033[2;40H\\033[?25l\\033]2;harness\\007'; "
        "exec sleep 100000"));
    // The condition rests on the last two things printed, so the text and colours sent before them
    // can then be checked without a further wait.
    const Screen screen = session.waitFor("the title and a hidden cursor", [](const Screen& s) {
        return s.title == "harness" && !s.cursor.visible;
    });
    EXPECT_EQ(screen.width, 80);
    EXPECT_EQ(screen.height, 25);
    EXPECT_EQ(screen.at(1, 1), cell("A", 4, 1)) << screen.dump();
    EXPECT_EQ(screen.at(1, 2), cell("B", 4, 1));
    EXPECT_EQ(screen.at(1, 3), cell(" "));
    EXPECT_EQ(screen.at(1, 4), cell("C", 13, kDefaultColour, false, true));
    EXPECT_EQ(screen.at(1, 5), cell(" "));
    EXPECT_EQ(screen.text(2, 1, 4), "\xe2\x98\xba\xe2\x99\xa5\xe2\x96\x88 ");
    EXPECT_EQ(screen.at(2, 3), cell("\xe2\x96\x88"));
    EXPECT_EQ(screen.cursor, (CursorState{2, 40, false}));
}

// byteCount is what od is told to read. If fewer bytes arrive, od goes on waiting and "done" is
// not printed; bytes beyond the count are not shown.
struct KeyCase {
    const char* name;
    std::function<void(TmuxSession&)> send;
    int byteCount;
    std::string expected;  // as od -An -tx1 prints them, blanks squeezed
};

// Drops leading and trailing blanks and turns each run between into one, so "  1b  5b " becomes
// "1b 5b". This evens out od's column padding and the blanks that fill a screen row up to its full
// width.
std::string squeezed(std::string_view s) {
    std::string out;
    for (const char ch : s) {
        if (ch != ' ' || (!out.empty() && out.back() != ' ')) {
            out += ch;
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

TEST(TmuxSession, KeysReachTheProgramAsBytes) {
    // The counts are bytes, not keys: Up sends 3 and F5 sends 5, which makes 8. In the literal
    // text the accented letter takes two bytes, so four characters make 5.
    const KeyCase cases[] = {
        {"key names", [](TmuxSession& s) { s.sendKeys({"Up", "F5"}); }, 8,
         "1b 5b 41 1b 5b 31 35 7e"},
        {"control keys", [](TmuxSession& s) { s.sendKeys({"BSpace", "C-c", "Enter"}); }, 3,
         "7f 03 0d"},
        {"hex bytes", [](TmuxSession& s) { s.sendHex("1b 03 00"); }, 3, "1b 03 00"},
        {"literal text starting with a dash",
         [](TmuxSession& s) { s.sendText("-x \xc3\xa9"); }, 5, "2d 78 20 c3 a9"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Raw mode lets 03 through as a byte instead of raising SIGINT and keeps 0d from becoming
        // 0a; without echo the keys leave no trace on the screen. Raw mode also stops the terminal
        // from adding a carriage return to a line feed, hence the explicit \r that makes od's
        // output start at the left of row 2.
        TmuxSession session(script("stty raw -echo; printf 'ready\\r\\n'; od -An -tx1 -N" +
                                   std::to_string(c.byteCount) + "; printf 'done'; sleep 100000"));
        // "ready" is printed after stty, so keys sent from here on meet the raw terminal.
        session.waitForText("ready");
        c.send(session);
        const Screen screen = session.waitForText("done");
        EXPECT_EQ(squeezed(screen.row(2)), c.expected) << screen.dump();
    }
}

TEST(TmuxSession, RunsInTheGivenDirectoryWithTheGivenEnvironment) {
    // Symbolic links are resolved first, so that the path compared below is the same one the shell
    // reports in PWD.
    const std::filesystem::path dir = std::filesystem::canonical(HALVORIN_BINARY_DIR);
    TmuxSession session(TmuxOptions{
        .command = {"sh", "-c",
                    "printf '[%s][%s][%s]\\n' \"$PWD\" \"$GREETING\" \"$LANG\"; read line; "
                    "echo \"got[$line]\"; sleep 100000"},
        .workingDir = dir,
        .env = {{"GREETING", "hello w\xc3\xb6rld"}},
    });
    // The options set no LANG, yet the script must see C.UTF-8.
    session.waitForText("[" + dir.string() + "][hello w\xc3\xb6rld][C.UTF-8]");
    session.sendText("typed \xe2\x98\xba");
    session.sendKeys({"Enter"});
    session.waitForText("got[typed \xe2\x98\xba]");
}

// The ending is shell text put after the printf. A death by signal counts as 128 plus the signal
// number, so SIGTERM gives 143, and 127 is the shell's status for a command it cannot find.
struct ExitCase {
    const char* ending;
    int status;
};

TEST(TmuxSession, RecordsTheExitStatusAndKeepsTheLastScreen) {
    const ExitCase cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + SIGTERM},
        {"exec /nonexistent/program", 127},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.ending);
        TmuxSession session(script("printf 'last words'; " + std::string(c.ending)));
        EXPECT_EQ(session.waitForExit(), c.status);
        const Screen screen = session.capture();
        EXPECT_EQ(screen.text(1, 1, 10), "last words") << screen.dump();
        // The printf ends without a line feed, so row 2 stays blank unless something is written to
        // the pane below the program's last words.
        EXPECT_EQ(screen.text(2, 1, 80), std::string(80, ' ')) << screen.dump();
    }
}

TEST(TmuxSession, CtrlCInThePaneEndsOnlyTheProgram) {
    TmuxSession session(script("printf 'last words'; exec sleep 100000"));
    session.waitForText("last words");
    // The pane's terminal is not in raw mode here, so it turns this key into SIGINT for the sleep
    // that replaced the shell.
    session.sendKeys({"C-c"});
    EXPECT_EQ(session.waitForExit(), 128 + SIGINT);
    const Screen screen = session.capture();
    EXPECT_EQ(screen.text(1, 1, 10), "last words") << screen.dump();
}

TEST(TmuxSession, ProgramPidIsTheProgramItself) {
    // The shell prints its own id and then becomes the sleep through exec, so the printed id stays
    // valid and the signal below reaches the process whose status is recorded.
    TmuxSession session(script("echo \"pid=$$\"; exec sleep 100000"));
    const int pid = session.programPid();
    session.waitForText("pid=" + std::to_string(pid));
    EXPECT_FALSE(session.exitStatus().has_value());
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
}

TEST(TmuxSession, ResizeChangesTheTerminalSize) {
    // stty prints rows before columns, while resize takes columns first: resize(100, 30) must show
    // up as "30 100". The loop prints the size again for each line read, which is why Enter is
    // sent after the resize.
    TmuxSession session(script("stty size; while read x; do stty size; done"));
    session.waitForText("25 80");
    session.resize(100, 30);
    session.sendKeys({"Enter"});
    const Screen screen = session.waitForText("30 100");
    EXPECT_EQ(screen.width, 100);
    EXPECT_EQ(screen.height, 30);
    EXPECT_EQ(screen.row(1).size(), 100u);
}

TEST(TmuxSession, ParallelSessionsDoNotShareKeysOrScreens) {
    const std::string echoLine = "read line; echo \"got[$line]\"; sleep 100000";
    TmuxSession first(script(echoLine));
    TmuxSession second(script(echoLine));
    EXPECT_NE(first.programPid(), second.programPid());
    // Both shells are waiting for a line at the same time, so a key sent to the wrong pane would
    // show up in the other screen.
    first.sendText("alpha");
    first.sendKeys({"Enter"});
    second.sendText("beta");
    second.sendKeys({"Enter"});
    const Screen one = first.waitForText("got[alpha]");
    const Screen two = second.waitForText("got[beta]");
    EXPECT_FALSE(one.contains("beta")) << one.dump();
    EXPECT_FALSE(two.contains("alpha")) << two.dump();
}

// A process that is gone, or dead and waiting to be reaped.
bool processEnded(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField;
    std::string name;
    std::string state;
    // The third field is the state, and reading by blanks finds it as long as the program's name
    // has none, as with sh and sleep. A process that is gone has no such file, so the read fails
    // and counts as ended.
    if (!(stat >> pidField >> name >> state)) {
        return true;
    }
    return state == "Z" || state == "X";
}

TEST(TmuxSession, EndingTheSessionEndsAProgramThatIgnoresHangups) {
    int pid = 0;
    {
        TmuxSession session(script("trap '' HUP TERM INT; echo ready; while :; do sleep 1; done"));
        session.waitForText("ready");
        // The id is kept outside the block because the session is destroyed at its end.
        pid = session.programPid();
    }
    // Checked once, without polling: the program must already be dead when the destructor returns,
    // although it ignores the hangup, terminate and interrupt signals.
    EXPECT_TRUE(processEnded(pid)) << "pid " << pid;
}

// A test process that dies without its destructors (a crash, a kill on
// timeout) still takes its session's program down.
TEST(TmuxSession, AProgramOutlivesItsTestProcessOnlyBriefly) {
    // The pipe carries the program's id from the forked child, which alone knows the session, back
    // to the test.
    std::array<int, 2> fds{};
    ASSERT_EQ(pipe(fds.data()), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        try {
            TmuxSession session(script("echo ready; exec sleep 100000"));
            session.waitForText("ready");
            const int pid = session.programPid();
            (void)!write(fds[1], &pid, sizeof pid);
            std::_Exit(0);  // no destructors: the session is abandoned
        } catch (...) {
            // An exception must not leave the child's branch, or a second copy of the test run
            // would go on from here. Leaving without a write makes the parent's read return 0,
            // which the assertion below reports.
            std::_Exit(1);
        }
    }
    // The parent gives up its write end first; otherwise the read would never see the end of input
    // if the child died without sending an id.
    close(fds[1]);
    int pid = 0;
    const ssize_t got = read(fds[0], &pid, sizeof pid);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof pid)) << "the child could not start a session";
    const auto deadline = std::chrono::steady_clock::now() + TmuxSession::kDefaultTimeout;
    // Nothing in this process owns the abandoned session, so its end can only be watched for, up
    // to the deadline.
    while (!processEnded(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(processEnded(pid)) << "pid " << pid << " still runs";
}

TEST(TmuxSession, TimeoutsFailTheTestWithTheScreen) {
    TmuxSession session(script("echo on-screen; exec sleep 100000"));
    session.waitForText("on-screen");
    // The macro passes only if the statement gives exactly one non-fatal failure whose message
    // contains the text. The first call looks for the screen's content in it, the second for what
    // was being waited for.
    EXPECT_NONFATAL_FAILURE(session.waitForText("never shown", 50ms), "on-screen");
    EXPECT_NONFATAL_FAILURE(session.waitForText("never shown", 50ms), "the text \"never shown\"");
    EXPECT_NONFATAL_FAILURE(session.waitForExit(50ms), "waiting for the program to end");
}

// A wait longer than the test has left before ctest's TIMEOUT ends in
// time to show its screen: here a TIMEOUT of 6 s leaves a second.
TEST(TmuxSession, AWaitEndsBeforeTheTestsTimeoutRunsOut) {
    TmuxSession session(script("echo on-screen; exec sleep 100000"));
    session.waitForText("on-screen");
    const char* saved = std::getenv("HALVORIN_TEST_TIMEOUT");
    // Copied because setenv may invalidate the pointer from getenv. The pointer is afterwards used
    // only to tell a variable that was unset from one that was empty.
    const std::string before = saved ? saved : "";
    ::setenv("HALVORIN_TEST_TIMEOUT", "6", 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(session.waitForText("never shown", std::chrono::minutes(10)), "on-screen");
    EXPECT_NONFATAL_FAILURE(session.waitForExit(std::chrono::minutes(10)), "waiting for the program to end");
    // The two waits ask for twenty minutes in all, yet together they must be over within the 6
    // seconds set above.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    if (saved) {
        ::setenv("HALVORIN_TEST_TIMEOUT", before.c_str(), 1);
    } else {
        ::unsetenv("HALVORIN_TEST_TIMEOUT");
    }
}

TEST(TmuxSession, RejectsAnEmptyCommand) {
    // Default options carry no command, and the constructor itself must throw.
    EXPECT_THROW(TmuxSession(TmuxOptions{}), std::invalid_argument);
}

}  // namespace
}  // namespace halvorin::e2e
