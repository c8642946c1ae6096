// The console end to end: an entry that ends on a row boundary, Alt with
// Escape, a key behind a swallowed one, the fatal report's scrolling,
// redirected output's line ends, the cursor after a resize or a continue,
// and the status of a run whose input ends.
#include "support/halvorin_run.hpp"
#include "support/processes.hpp"
#include "support/run_fixture.hpp"
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace halvorin::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPrompt = "Save As what file name -->";
constexpr const char* kKeyPrompt = "Hit any key to return to system";
constexpr const char* kCreditsEnd = "use this program to with POV-Ray v3.0 beta 7a.";

std::string padded(std::string_view text) { return std::string(text) + std::string(80 - text.size(), ' '); }
const std::string kBlankRow(80, ' ');

bool highlighted(const Screen& s, int row) { return pcBackground(s.at(row, 1)) == 3; }

// The program at its save prompt, in a folder with a one-object catalogue.
class AtThePrompt : public AtSavePrompt {
protected:
    // Waits until the prompt stands on `row` with the cursor right after it.
    Screen waitForPromptOn(int row, const std::string& what) {
        return session_->waitFor(what + ": the prompt on row " + std::to_string(row), [&](const Screen& s) {
            return s.row(row) == padded(kPrompt) && s.cursor == CursorState{row, 27, true};
        });
    }

    void saveAndExpectStatus(const std::string& name, int status) {
        session_->sendText(name);
        session_->sendKeys({"Enter"});
        session_->waitForText(kCreditsEnd);
        EXPECT_EQ(session_->waitForExit(), status);
        EXPECT_EQ(folder_.read(name), "HEADER\r\nFOOTER\r\n");
    }
};

// An entry whose last character stands in column 80 is followed, after
// Enter, by output at column 1 of the row below it, as one that ends in
// column 3 is: "Redo from start" after one empty row.
TEST_F(AtThePrompt, RedoFromStartFollowsAnEntryEndingInColumn80AsAnyOther) {
    const std::string full = "a," + std::string(52, 'b');  // columns 27 to 80
    int row = 1;
    for (const std::string& entry : {full, std::string("a,b"), full}) {
        session_->sendText(entry);
        session_->waitFor("the entry " + entry, [&](const Screen& s) {
            return s.row(row) == padded(std::string(kPrompt) + entry) && s.cursor.row == row;
        });
        session_->sendKeys({"Enter"});
        const Screen s = waitForPromptOn(row + 3, "after " + entry);
        EXPECT_EQ(s.row(row + 1), kBlankRow) << entry << "\n" << s.dump();
        EXPECT_EQ(s.row(row + 2), padded("Redo from start")) << entry << "\n" << s.dump();
        row += 3;
    }
    saveAndExpectStatus("ok.pov", 0);
}

// On the window's last row an entry that fills the row leaves it full: the
// window scrolls only when a further character comes, or once for the line
// end after Enter.
TEST_F(AtThePrompt, AnEntryFillingRowTwentyFourScrollsOnlyForWhatFollowsIt) {
    // Each refused entry moves the prompt three rows down; from row 22 the
    // window scrolls and the prompt stays on row 24.
    for (int round = 0; round < 8; ++round) {
        session_->sendText("a,b");
        session_->sendKeys({"Enter"});
        waitForPromptOn(std::min(1 + 3 * (round + 1), 24), "refusal " + std::to_string(round + 1));
    }
    const std::string full = "a," + std::string(52, 'c');
    session_->sendText(full);
    Screen s = session_->waitFor("the entry filling row 24, the window not scrolled", [&](const Screen& sc) {
        return sc.row(24) == std::string(kPrompt) + full && sc.cursor == CursorState{24, 80, true};
    });
    EXPECT_EQ(s.row(23), padded("Redo from start")) << s.dump();
    EXPECT_EQ(s.row(25), kBlankRow) << s.dump();

    session_->sendKeys({"Enter"});
    s = waitForPromptOn(24, "after the full entry");
    EXPECT_EQ(s.row(21), std::string(kPrompt) + full) << s.dump();
    EXPECT_EQ(s.row(22), kBlankRow) << s.dump();
    EXPECT_EQ(s.row(23), padded("Redo from start")) << s.dump();

    // A further character after a full row scrolls the window and goes on
    // at column 1 of the row below.
    session_->sendText(full + "d");
    s = session_->waitFor("the 55th character on its own row", [](const Screen& sc) {
        return sc.row(24) == padded("d") && sc.cursor == CursorState{24, 2, true};
    });
    EXPECT_EQ(s.row(23), std::string(kPrompt) + full) << s.dump();
    session_->sendKeys({"BSpace"});
    s = session_->waitFor("the 55th character deleted", [](const Screen& sc) {
        return sc.row(24) == kBlankRow && sc.cursor == CursorState{23, 80, true};
    });
    session_->sendKeys({"Escape"});
    session_->waitFor("the entry erased", [](const Screen& sc) { return sc.cursor == CursorState{23, 27, true}; });
    saveAndExpectStatus("ok.pov", 0);
}

// ESC ESC in one burst is what a terminal sends for Alt with Escape: it is
// consumed. At the catalogue it does not end the loop; at the prompt it does
// not erase the line. Escapes pressed one after the other still work.
TEST(AltEscape, IsConsumedAtTheCatalogueAndAtThePrompt) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"First", "A.DEF"}, {"Second", "B.DEF"}});
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    session->waitFor("the first label highlighted", [](const Screen& s) { return highlighted(s, 3); });
    session->sendHex("1b 1b");
    session->sendKeys({"Down"});
    Screen s = session->waitFor("the second label highlighted",
                                [](const Screen& sc) { return highlighted(sc, 4) && !highlighted(sc, 3); });
    EXPECT_FALSE(s.contains(kPrompt)) << s.dump();

    session->sendKeys({"Escape"});
    session->waitForText(kPrompt);
    session->sendText("abc");
    session->sendHex("1b 1b");
    session->sendText("d");
    s = session->waitFor("abcd typed", [](const Screen& sc) { return sc.cursor == CursorState{1, 31, true}; });
    EXPECT_EQ(s.row(1), padded(std::string(kPrompt) + "abcd")) << s.dump();
    session->sendKeys({"Escape"});
    session->waitFor("the line erased by a lone Escape",
                     [](const Screen& sc) { return sc.row(1) == padded(kPrompt) && sc.cursor.column == 27; });
    session->sendText("e");
    session->waitFor("e typed", [](const Screen& sc) { return sc.cursor == CursorState{1, 28, true}; });
    session->sendKeys({"Escape"});
    session->waitFor("erased again by the next Escape",
                     [](const Screen& sc) { return sc.row(1) == padded(kPrompt) && sc.cursor.column == 27; });
    session->sendText("out.pov");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), 0);
    EXPECT_EQ(folder.read("out.pov"), "HEADER\r\nFOOTER\r\n");
}

// A key the loop swallows and Enter in one read: the Enter is handed out
// at once, not held until another byte arrives.
TEST(SwallowedKey, DoesNotHoldTheKeyBehindIt) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Object", "OBJ.DEF"}});
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    session->waitFor("the label highlighted", [](const Screen& s) { return highlighted(s, 3); });
    session->sendHex("1b 5b 31 3b 38 41 0d");  // Ctrl-Alt-Shift-Up, then Enter
    EXPECT_TRUE(waitForFileText(folder, "TEMP.POV", "OBJ.DEF\r\n")) << folder.read("TEMP.POV");
    session->sendKeys({"Escape"});
    session->waitForText(kPrompt);
    session->sendText("out.pov");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), 0);
    EXPECT_EQ(folder.read("out.pov"), "HEADER\r\nOBJ.DEF\r\nFOOTER\r\n");
}

// The stop writes as standard output does: at the bottom the whole screen
// scrolls, row 25 with it, so nothing of the catalogue's bottom row is left
// under the key prompt.
TEST(FatalReport, ScrollsTheWholeScreen) {
    WorkFolder folder;
    folder.templates();  // no INSERT.TXT: the catalogue's frame is drawn, then "File not found"
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    const Screen s = session->waitForText(kKeyPrompt);
    EXPECT_EQ(s.row(25), padded(kKeyPrompt)) << s.dump();
    EXPECT_EQ(s.row(24), kBlankRow) << s.dump();
    EXPECT_GT(reportLength(s.row(23), "File not found"), 0u) << s.dump();
    EXPECT_EQ(s.row(22), padded("Press Escape to save and exit")) << s.dump();
    EXPECT_EQ(s.row(21), padded("Press <Enter> to insert the highlighted object")) << s.dump();
    EXPECT_EQ(s.row(1), kBlankRow) << "the title scrolled away\n" << s.dump();
    EXPECT_EQ(answerKeyPrompt(*session), 1);
    // The line end after the key scrolls once more, standard error's advice
    // for a folder without INSERT.TXT follows; the cursor is shown below.
    session->waitFor("the end of the run", [](const Screen& sc) {
        return sc.row(23) == padded(kKeyPrompt) &&
               sc.row(24) == padded("halvorin: no INSERT.TXT here; make a working folder with: halvorin --new DIR") &&
               sc.row(25) == kBlankRow && sc.cursor == CursorState{25, 1, true};
    });
}

// Redirected output counts the columns written since its last line end; a
// label after more than 80 of them starts on a line of its own.
TEST(RedirectedOutput, KeepsItsLineEndsAfterALongLabel) {
    WorkFolder folder;
    folder.templates();
    const std::string longLabel(100, 'L');
    folder.catalogue({{"Box", "BOX.DEF"}, {longLabel, "LONG.DEF"}, {"Sunset sky", "SUN.DEF"}, {"Cloudy sky", "CLOUD.DEF"}});
    auto session = startHalvorin(folder, {.prefix = {"sh", "-c", "exec \"$0\" > out.txt"}});
    ASSERT_TRUE(waitForFileText(folder, "out.txt", "Press any key to continue")) << folder.read("out.txt");
    session->sendText(" ");
    ASSERT_TRUE(waitForFileText(folder, "out.txt", "Cloudy sky")) << folder.read("out.txt");
    session->sendKeys({"Escape"});
    ASSERT_TRUE(waitForFileText(folder, "out.txt", std::string(kPrompt))) << folder.read("out.txt");
    session->sendText("out.pov");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), 0);

    const std::string out = folder.read("out.txt");
    const std::string frame = "Halvorin v0.1\r\nPress <Enter> to insert the highlighted objectPress Escape to save and exit";
    const std::size_t at = out.find(frame);
    ASSERT_NE(at, std::string::npos) << out;
    // The labels; then the highlight drawn and undrawn on the first; then
    // the save prompt and the line end after the entry.
    const std::string expected = frame + "Box\r\n" + longLabel + "\r\nSunset skyCloudy skyBoxBox" +
                                 std::string(kPrompt) + "\r\n";
    EXPECT_EQ(out.substr(at, expected.size()), expected) << out.substr(at);
    EXPECT_EQ(folder.read("out.pov"), "HEADER\r\nFOOTER\r\n");
}

// While the name is typed, a resize or a stop and continue repaints the
// screen and shows the cursor again where the entry stands, in the shape of
// the mode, without waiting for a key.
TEST_F(AtThePrompt, TheCursorComesBackAfterAResizeAndAContinue) {
    session_->sendText("abc");
    session_->waitFor("abc typed", [](const Screen& s) { return s.cursor == CursorState{1, 30, true}; });

    session_->resize(100, 30);
    Screen s = session_->waitFor("the cursor shown after growing", [](const Screen& sc) {
        return sc.width == 100 && sc.cursor == CursorState{1, 30, true};
    });
    EXPECT_EQ(s.text(1, 1, 29), std::string(kPrompt) + "abc") << s.dump();
    session_->resize(80, 25);
    session_->waitFor("the cursor shown after shrinking back", [](const Screen& sc) {
        return sc.width == 80 && sc.cursor == CursorState{1, 30, true};
    });

    session_->sendKeys({"IC", "Home"});  // Home switches insert mode off again
    session_->sendKeys({"IC"});
    session_->waitFor("insert mode, cursor at the start", [](const Screen& sc) { return sc.cursor == CursorState{1, 27, true}; });
    const int pid = session_->programPid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    waitForProcessState(pid, 'T', 5s);
    ASSERT_EQ(processState(pid), 'T');
    // Hidden meanwhile, as a shell might leave it.
    const std::string tty = terminalOf(pid);
    ASSERT_EQ(std::system(("stty -F " + tty + " sane; printf '\\033[?25l' > " + tty).c_str()), 0) << tty;
    session_->waitFor("the cursor hidden from outside", [](const Screen& sc) { return !sc.cursor.visible; });
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    session_->waitFor("the cursor shown after the continue",
                      [](const Screen& sc) { return sc.cursor == CursorState{1, 27, true}; });
    session_->sendText("X");  // inserted: insert mode is still on
    session_->waitFor("X inserted", [](const Screen& sc) { return sc.row(1) == padded(std::string(kPrompt) + "Xabc"); });
    session_->sendKeys({"Escape"});
    session_->waitFor("the entry erased", [](const Screen& sc) { return sc.row(1) == padded(kPrompt); });
    saveAndExpectStatus("ok.pov", 0);
}

// Keyboard input that ends leaves the run as its end does, but a run that
// saved nothing has failed: status 1, and TEMP.POV keeps what it had.
TEST(InputEnd, FromDevNullIsAFailure) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Box", "BOX.DEF"}});
    auto session = startHalvorin(folder, {.prefix = {"sh", "-c", "exec \"$0\" < /dev/null"}});
    EXPECT_EQ(session->waitForExit(), 1);
    EXPECT_FALSE(folder.exists("TEMP.POV"));
}

TEST(InputEnd, FromAPipeReadByTheIntroductionIsAFailure) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Box", "BOX.DEF"}});
    auto session = startHalvorin(folder, {.prefix = {"sh", "-c", "printf 'x\\r\\033out.pov\\r' | \"$0\""}});
    EXPECT_EQ(session->waitForExit(), 1);
    session->waitFor("the introduction left as the run ended", [](const Screen& s) {
        return s.contains("My e-mail address is:") && s.row(25) == kBlankRow && s.cursor.visible;
    });
    EXPECT_FALSE(folder.exists("out.pov"));
    EXPECT_FALSE(folder.exists("TEMP.POV"));
}

// The terminal's input ends without a hang-up signal (it is not the
// program's controlling terminal): the run ends at once with the scene so
// far in TEMP.POV and the terminal given back.
TEST(InputEnd, OfTheTerminalIsAFailureWithTheSceneKept) {
    for (const bool atPrompt : {false, true}) {
        WorkFolder folder;
        folder.templates();
        folder.catalogue({{"Box", "BOX.DEF"}});
        auto session = startHalvorin(folder, {.prefix = {INPUT_RELAY}});
        passIntroduction(*session);
        session->sendKeys({"Enter"});
        ASSERT_TRUE(waitForFileText(folder, "TEMP.POV", "BOX.DEF\r\n"));
        std::string expected = "HEADER\r\nBOX.DEF\r\n";
        if (atPrompt) {
            session->sendKeys({"Escape"});
            session->waitForText(kPrompt);
            session->sendText("half");
            session->waitFor("half typed", [](const Screen& s) { return s.cursor == CursorState{1, 31, true}; });
            expected += "FOOTER\r\n";
        }
        session->sendHex("1c");  // the relay closes the program's input
        EXPECT_EQ(session->waitForExit(), 1) << (atPrompt ? "at the prompt" : "at the catalogue");
        EXPECT_EQ(folder.read("TEMP.POV"), expected);
        EXPECT_FALSE(folder.exists("half"));
        session->waitFor("the terminal given back", [](const Screen& s) {
            return s.cursor.visible && s.row(25) == kBlankRow;
        });
    }
}

}  // namespace
}  // namespace halvorin::e2e
