// Tests of a run's end over a terminal of the test's own: the report and the
// key prompt after it, which a key held down through the report does not
// answer, and the catch chain's exit statuses.
#include "run/run_end.hpp"

#include "support/fake_terminal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace halvorin {
namespace {

std::string rowText(const TextScreen& screen, int row) {
    std::string text;
    for (int c = 1; c <= TextScreen::kColumns; ++c) text += static_cast<char>(screen.cell(row, c).ch);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

const std::string kReport = "File not found in module HALVORIN at address 0B3E:01A4";
const std::string kPrompt = "Hit any key to return to system";

// Keys typed while the report is written and during the prompt's pause are
// thrown away; the first key typed after them answers the prompt.
TEST(StopAfterReport, KeyPromptAnswersOnlyAKeyTypedAfterThePause) {
    struct Case {
        std::string name;
        std::int64_t heldAt;  // a key typed this long after the report began; negative: none
        std::int64_t answerAt;
    };
    const Case cases[] = {
        {"no key held", -1, 500},
        {"a key held at once", 0, 500},
        {"a key repeating through the pause", 149, 900},
        {"an Escape held: its 40 ms wait is thrown away too", 120, 400},
    };
    for (const Case& c : cases) {
        FakeTerminal terminal;
        Console console(terminal);
        console.start();
        console.clearScreen();
        console.printText("before");
        const std::int64_t start = terminal.now;
        if (c.heldAt >= 0) terminal.type(c.name.find("Escape") != std::string::npos ? "\x1b" : "k", start + c.heldAt);
        terminal.type("y", start + c.answerAt);
        EXPECT_EQ(fatalStop(console, nullptr, FatalError(FileNotFound, {0x0B3E, 0x01A4})), kExitFailure) << c.name;
        EXPECT_EQ(terminal.now - start, c.answerAt) << c.name << ": the prompt was answered at another time";
        EXPECT_EQ(terminal.unread(), 0u) << c.name;
        EXPECT_EQ(rowText(console.screen(), 1), "before") << c.name;
        EXPECT_EQ(rowText(console.screen(), 2), kReport) << c.name;
        EXPECT_EQ(rowText(console.screen(), 4), kPrompt) << c.name;
        EXPECT_FALSE(terminal.raw) << c.name;
    }
}

// Without a person at the console there is no prompt, and no wait.
TEST(StopAfterReport, NoPromptWithoutAPerson) {
    struct Case {
        bool inputTty;
        bool outputTty;
    };
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        FakeTerminal terminal;
        terminal.inputTty = c.inputTty;
        terminal.outputTty = c.outputTty;
        Console console(terminal);
        console.start();
        const std::int64_t start = terminal.now;
        EXPECT_EQ(fatalStop(console, nullptr, FatalError(FileNotFound, {0x0B3E, 0x01A4})), kExitFailure);
        EXPECT_EQ(terminal.now, start);
        EXPECT_EQ(terminal.output.find(kPrompt), std::string::npos);
        if (!c.outputTty) {
            EXPECT_EQ(terminal.output, "\r\n" + kReport + "\r\n");
        }
    }
}

// A terminal that goes away during the prompt ends the stop, not the program.
TEST(StopAfterReport, InputEndingAtThePromptEndsTheStop) {
    FakeTerminal terminal;
    Console console(terminal);
    console.start();
    EXPECT_EQ(breakStop(console, nullptr), kExitFailure);
    EXPECT_EQ(rowText(console.screen(), 1), "*Break*");
    EXPECT_EQ(rowText(console.screen(), 2), kPrompt);
    EXPECT_FALSE(terminal.raw);
}

// Every way out of the stages, with its exit status and what the screen
// shows at the end.
TEST(RunEnd, EveryWayOutEndsTheConsoleWithItsStatus) {
    struct Case {
        std::string name;
        void (*stages)(Console&);
        int status;
        std::string row1;
    };
    const Case cases[] = {
        {"the stages return", [](Console& c) { c.printText("done"); }, 7, "done"},
        {"ProgramEnd", [](Console& c) { c.printText("ended"); c.endProgram(); }, 7, "ended"},
        {"the end of input", [](Console& c) { c.printText("waiting"); c.waitKey(); }, 7, "waiting"},
        {"a fatal error", [](Console&) { fatalError(Overflow); }, kExitFailure, ""},
        {"a break", [](Console& c) { c.printText("ab"); throw BreakRequest{}; }, kExitFailure, "ab*Break*"},
        {"out of memory", [](Console&) { throw std::bad_alloc{}; }, kExitFailure, ""},
    };
    for (const Case& c : cases) {
        FakeTerminal terminal;
        Console console(terminal);
        RunPlan run;
        run.stages = [&] {
            console.start();
            console.clearScreen();
            c.stages(console);
        };
        run.normalStatus = [] { return 7; };
        EXPECT_EQ(runToEnd(console, run), c.status) << c.name;
        EXPECT_EQ(rowText(console.screen(), 1), c.row1) << c.name;
        EXPECT_FALSE(terminal.raw) << c.name;
        EXPECT_EQ(terminal.rawEntries, 1) << c.name;
        if (c.name == "a fatal error") {
            EXPECT_EQ(rowText(console.screen(), 2).substr(0, 35), "Overflow in module HALVORIN at addr") << c.name;
        }
        if (c.name == "out of memory") {
            EXPECT_EQ(rowText(console.screen(), 2).substr(0, 40), "Out of memory in module HALVORIN at addr") << c.name;
        }
    }
}

// A run without the program's own screen (the view of a scene file) tells
// of memory running out on standard error instead.
TEST(RunEnd, OutOfMemoryWithoutTheStop) {
    FakeTerminal terminal;
    Console console(terminal);
    RunPlan run;
    run.stages = [&] {
        console.start();
        throw std::bad_alloc{};
    };
    run.outOfMemoryStops = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runToEnd(console, run), kExitFailure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "halvorin: out of memory\n");
    EXPECT_EQ(terminal.output.find("Out of memory"), std::string::npos);
    EXPECT_FALSE(terminal.raw);
}

}  // namespace
}  // namespace halvorin
