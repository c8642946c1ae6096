// The fatal stop and the ways a run ends, end to end: the one-line report
// and its key prompt, redirected output and input, and the exit statuses of
// a normal run, a failure and a terminal that is too small.
#include "support/halvorin_run.hpp"
#include "support/processes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace halvorin::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKeyPrompt = "Hit any key to return to system";

// The report's row: the message, the module and a failure site, alone on it.
bool isReport(const std::string& row, const std::string& message) {
    const std::size_t length = reportLength(row, message);
    return length > 0 && row.find_first_not_of(' ', length) == std::string::npos;
}

std::optional<int> rowHolding(const Screen& screen, const std::string& prefix) {
    for (int r = 1; r <= screen.height; ++r) {
        if (screen.row(r).starts_with(prefix)) return r;
    }
    return std::nullopt;
}

// Runs the program with the terminal's settings saved before it in BEFORE
// and after it in AFTER.
const std::vector<std::string> kSavingTerminal = {
    "sh", "-c", "stty -g > BEFORE; \"$0\"; s=$?; stty -g > AFTER; exit $s"};

std::string blankRow() { return std::string(80, ' '); }


struct FailureCase {
    const char* name;
    std::optional<std::string> insertText;  // nothing: no INSERT.TXT at all
    std::string message;
};

void PrintTo(const FailureCase& failure, std::ostream* out) {
    *out << failure.name << " (INSERT.TXT "
         << (failure.insertText ? "\"" + *failure.insertText + "\"" : std::string("missing")) << ")";
}

class CatalogueFailure : public ::testing::TestWithParam<FailureCase> {};

// The report stands on a line of its own, an empty line below it and then
// the key prompt. Keys typed before the failure do not answer the prompt.
TEST_P(CatalogueFailure, ReportsOneLineAndWaitsForAKey) {
    const FailureCase& failure = GetParam();
    WorkFolder folder;
    folder.templates();
    if (failure.insertText) folder.write("INSERT.TXT", *failure.insertText);
    auto session = startHalvorin(folder, {.prefix = kSavingTerminal});
    session->waitForText("Press any key to continue");
    // The first key leaves the introduction; the others are typed ahead of
    // the failure.
    session->sendText(" xyz");
    const Screen shown = session->waitForText(kKeyPrompt);

    const std::optional<int> prompt = rowHolding(shown, kKeyPrompt);
    ASSERT_TRUE(prompt && *prompt >= 3) << shown.dump();
    EXPECT_TRUE(isReport(shown.row(*prompt - 2), failure.message)) << shown.dump();
    EXPECT_EQ(shown.row(*prompt - 1), blankRow()) << shown.dump();
    EXPECT_TRUE(shown.contains("Press <Enter> to insert the highlighted object")) << "the frame stays\n"
                                                                                   << shown.dump();

    // The sentinel is a repaint: the pane is cleared behind the program's
    // back and the program continued (SIGCONT), which it answers by drawing
    // its whole screen again. It takes a continue only where it reads its
    // input, and the keys typed ahead were read before the failure, so a
    // stop that took one of them as the answer would end after one repaint
    // at most. Two repaints prove that the prompt waits for a key of its own.
    const int program = waitForChild(session->programPid());
    for (const char* round : {"first", "second"}) {
        session->resetScreen();
        ASSERT_EQ(::kill(program, SIGCONT), 0);
        session->waitFor(std::string("the report drawn again after the ") + round + " continue",
                         [&shown](const Screen& s) {
                             for (int r = 1; r <= s.height; ++r) {
                                 if (s.row(r) != shown.row(r)) return false;
                             }
                             return true;
                         });
        ASSERT_FALSE(session->exitStatus()) << "a key typed before the failure answered the prompt";
    }
    EXPECT_EQ(answerKeyPrompt(*session), 1);
    const Screen after = session->capture();
    EXPECT_TRUE(after.cursor.visible) << after.dump();
    EXPECT_EQ(folder.read("AFTER"), folder.read("BEFORE")) << "terminal settings given back";
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, CatalogueFailure,
    ::testing::Values(FailureCase{"Missing", std::nullopt, "File not found"},
                      FailureCase{"Empty", "", "Input past end of file"},
                      FailureCase{"OnlyBlanks", "     ", "Input past end of file"},
                      FailureCase{"SixThousand", "6000\r\nA\r\nA.DEF\r\n", "Subscript out of range"},
                      FailureCase{"FortyThousand", "40000\r\nA\r\nA.DEF\r\n", "Overflow"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// A folder that is no working folder keeps its stop; once the terminal is
// given back, one line on standard error says how to make one. Any other
// failure of the catalogue adds nothing.
TEST(FatalStop, AFolderWithoutInsertTxtSaysHowToMakeAWorkingFolder) {
    constexpr std::string_view kAdvice =
        "halvorin: no INSERT.TXT here; make a working folder with: halvorin --new DIR";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::optional<std::string> insertText;
        std::string message;
    };
    const Case cases[] = {
        {"no INSERT.TXT", {}, std::nullopt, "File not found"},
        {"no INSERT.TXT, --preview", {"--preview"}, std::nullopt, "File not found"},
        {"an empty INSERT.TXT", {}, "", "Input past end of file"},
    };
    for (const Case& c : cases) {
        WorkFolder folder;
        folder.templates();
        if (c.insertText) folder.write("INSERT.TXT", *c.insertText);
        RunOptions options;
        options.arguments = c.arguments;
        auto session = startHalvorin(folder, options);
        passIntroduction(*session);
        const Screen stop = session->waitForText(kKeyPrompt);
        EXPECT_TRUE(stop.contains(c.message + " in module HALVORIN")) << c.what << "\n" << stop.dump();
        EXPECT_FALSE(stop.contains(kAdvice)) << c.what << ": not before the terminal is given back";
        EXPECT_EQ(answerKeyPrompt(*session), 1) << c.what;
        const Screen after = session->capture();
        const std::optional<int> advice = rowHolding(after, std::string(kAdvice));
        EXPECT_EQ(advice.has_value(), !c.insertText) << c.what << "\n" << after.dump();
        const std::optional<int> prompt = rowHolding(after, kKeyPrompt);
        if (advice && prompt) {
            EXPECT_GT(*advice, *prompt) << c.what << ": below the stop\n" << after.dump();
        }
    }
}

TEST(FatalStop, FewerLinesThanAnnouncedLeavesTheLabelsReadSoFar) {
    WorkFolder folder;
    folder.templates();
    folder.write("INSERT.TXT", "5\r\nAlpha\r\nA.DEF\r\nBravo\r\nB.DEF\r\nCharlie\r\n");
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    const Screen shown = session->waitForText(kKeyPrompt);

    const std::optional<int> prompt = rowHolding(shown, kKeyPrompt);
    ASSERT_TRUE(prompt && *prompt >= 3) << shown.dump();
    EXPECT_TRUE(isReport(shown.row(*prompt - 2), "Input past end of file")) << shown.dump();
    const std::optional<int> alpha = rowHolding(shown, "Alpha ");
    ASSERT_TRUE(alpha) << shown.dump();
    EXPECT_TRUE(shown.row(*alpha + 1).starts_with("Bravo ")) << shown.dump();
    EXPECT_TRUE(shown.row(*alpha + 2).starts_with("Charlie ")) << shown.dump();
    EXPECT_EQ(pcForeground(shown.at(*alpha, 1)), 5);
    EXPECT_EQ(answerKeyPrompt(*session), 1);
}

// With standard output in a file the report goes there with CR LF, and no
// key is awaited.
TEST(FatalStop, ReportGoesToRedirectedOutputWithoutAKeyPrompt) {
    WorkFolder folder;
    folder.templates();
    auto session = startHalvorin(folder, {.prefix = {"sh", "-c", "exec \"$0\" > out.txt"}});
    ASSERT_TRUE(waitForFileText(folder, "out.txt", "Press any key to continue")) << folder.read("out.txt");
    session->sendText(" ");
    EXPECT_EQ(session->waitForExit(), 1);

    const std::string out = folder.read("out.txt");
    // The file ends with the report on a line of its own.
    const std::size_t start = out.rfind("\r\nFile not found");
    ASSERT_NE(start, std::string::npos) << out;
    const std::string_view report = std::string_view(out).substr(start + 2);
    EXPECT_EQ(report.size(), reportLength(report, "File not found") + 2) << out;
    EXPECT_TRUE(report.ends_with("\r\n")) << out;
    EXPECT_EQ(out.find(kKeyPrompt), std::string::npos) << out;
    EXPECT_NE(out.find("Press Escape to save and exit"), std::string::npos) << out;
}

// Standard input at its end: the introduction's first look for a key finds
// the end of input, and the run ends there as a normal end does, but with
// the failure status: nothing was saved.
TEST(FatalStop, InputFromDevNullEndsTheRunAtTheIntroduction) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Box", "BOX.DEF"}});
    auto session = startHalvorin(folder, {.prefix = {"sh", "-c", "exec \"$0\" < /dev/null"}});
    EXPECT_EQ(session->waitForExit(), 1);
    const Screen after = session->capture();
    EXPECT_TRUE(after.contains("My e-mail address is: halvorin@example.org")) << after.dump();
    EXPECT_FALSE(after.contains("Press any key to continue")) << "row 25 is blanked at the end\n" << after.dump();
    EXPECT_TRUE(after.cursor.visible) << after.dump();
    EXPECT_FALSE(folder.exists("TEMP.POV"));
}

TEST(ExitStatus, ZeroAfterAWholeRun) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Box", "BOX.DEF"}});
    auto session = startHalvorin(folder, {.prefix = kSavingTerminal});
    passIntroduction(*session);
    session->sendKeys({"Enter"});
    session->sendKeys({"Escape"});
    session->waitForText("Save As what file name -->");
    session->sendText("SCENE.POV");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), 0);
    EXPECT_EQ(folder.read("SCENE.POV"), "HEADER\r\nBOX.DEF\r\nFOOTER\r\n");
    EXPECT_TRUE(session->capture().cursor.visible);
    EXPECT_EQ(folder.read("AFTER"), folder.read("BEFORE")) << "terminal settings given back";
}

// The run stops before it touches the screen, with one line that says what
// is needed, what was found and how to get it, and ends that line.
TEST(ExitStatus, TwoWhenTheTerminalIsTooSmall) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Box", "BOX.DEF"}});
    auto session = startHalvorin(folder, {.width = 70, .height = 20});
    EXPECT_EQ(session->waitForExit(), 2);
    const Screen screen = session->capture();
    std::string text;
    for (int r = 1; r <= screen.height; ++r) text += screen.row(r);
    EXPECT_NE(text.find("Halvorin needs a terminal of at least 80 columns and 25 rows; this one has 70 columns "
                        "and 20 rows. Make the window larger (xterm -geometry 80x25; in tmux, resize-pane -x 80 -y 25) "
                        "and start Halvorin again."),
              std::string::npos)
        << screen.dump();
    EXPECT_TRUE(screen.cursor.visible);
    EXPECT_EQ(screen.cursor.column, 1) << "the line is ended";
    EXPECT_FALSE(folder.exists("TEMP.POV"));
}

}  // namespace
}  // namespace halvorin::e2e
