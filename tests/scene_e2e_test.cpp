// The scene end to end: whole runs in tmux that insert snippets and save,
// with the saved file checked byte for byte, and the save prompt's answers:
// quoted names, refused entries, folders, shell syntax, a break and a
// missing snippet. A failed save asked again is a unit test over a test's
// terminal (stages_test.cpp).
#include "support/halvorin_run.hpp"
#include "support/run_fixture.hpp"
#include "support/tmux_session.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace halvorin::e2e {
namespace {

using namespace std::chrono_literals;

// The prompt is 26 characters long, so the typed name begins in column 27. The column numbers and
// substring lengths in the tests below depend on that and change with this text.
constexpr std::string_view kPrompt = "Save As what file name -->";


// One run of halvorin in its own folder, driven through the catalogue.
class SceneRun : public HalvorinRun {
protected:

    // Moves the highlight from where it is to item `index` (a single
    // column of at most 20 items) and presses Enter.
    void insert(int index) {
        // At most one of the two loops runs, and none when the highlight is already there. From
        // item 1, insert(2) sends Down and Enter; a following insert(1) sends Up and Enter, and
        // another insert(1) sends Enter alone. This relies on the highlight staying on an item
        // after it is inserted.
        for (; current_ < index; ++current_) session_->sendKeys({"Down"});
        for (; current_ > index; --current_) session_->sendKeys({"Up"});
        session_->sendKeys({"Enter"});
    }

    // The e2e:: qualifier is needed because this member hides the free function of the same name.
    std::optional<int> answerKeyPrompt() { return e2e::answerKeyPrompt(*session_); }

    // A catalogue of one object whose snippet is "OBJ\r\n", and the templates.
    void smallCatalogue() {
        folder_.templates();
        folder_.write("DEF/OBJ.DEF", "OBJ\r\n");
        folder_.catalogue({{"Object", "OBJ.DEF"}});
    }

    // Saves a scene of header, the one object and footer under the typed name.
    void saveOneObjectAs(std::string_view typed) {
        // Returns once the name is typed, without waiting for the outcome, so a caller can go on
        // to expect either a normal end or a refusal.
        smallCatalogue();
        start();
        insert(1);
        escapeToPrompt();
        answer(typed);
    }

    // Also the content of TEMP.POV when a run is broken off at the prompt, because the footer is
    // added before the name is asked for.
    static constexpr std::string_view kOneObjectScene = "HEADER\r\nOBJ\r\nFOOTER\r\n";

    // The highlighted item, counted from 1. It only mirrors the keys sent by insert(), so a test
    // that starts a second session must set it back to 1.
    int current_ = 1;
};

TEST_F(SceneRun, SnippetsFollowTheHeaderInTheOrderOfTheEnterPresses) {
    const std::pair<std::string, std::string> headers[] = {
        {"a plain header", "HEADER\r\n"},
        {"a header ending in 0x1A", "HEADER\r\n\x1a"},
    };
    // Both headers must give the same scene: the closing 0x1A is written over by the first snippet
    // and does not end up in the middle of the file.
    for (const auto& [what, header] : headers) {
        WorkFolder folder;
        folder.write("NEWPOV.POV", header);
        // The footer is text up to its 0x1A; neither that byte nor what follows it may reach the
        // scene.
        folder.write("ENDPOV.POV", "FOOTER 1\r\nFOOTER 2\r\n\x1aNOT COPIED\r\n");
        folder.write("DEF/A.DEF", "sphere { <0,1,0>, 1\r\n  pigment { Red }\r\n}\r\n");
        folder.write("DEF/B.DEF", "box { 0, 1 }\r\n");
        folder.write("DEF/C.DEF", "light_source { <9,9,9> White }\r\n");
        // A leftover working file must be started afresh, or its line would stand ahead of the
        // header in the saved scene.
        folder.write("TEMP.POV", "STALE SCENE OF AN EARLIER RUN\r\n");
        folder.catalogue({{"Sphere", "A.DEF"}, {"Box", "B.DEF"}, {"Light", "C.DEF"}});
        session_ = startHalvorin(folder);
        passIntroduction(*session_);
        current_ = 1;
        // The order differs from the catalogue's and item 1 is taken twice, so a scene sorted by
        // item or with repeats dropped would fail.
        insert(2);
        insert(1);
        insert(1);
        insert(3);
        escapeToPrompt();
        answer("scene.pov");
        expectNormalEnd(what);
        EXPECT_BYTES(folder.read("scene.pov"),
                     "HEADER\r\n"
                     "box { 0, 1 }\r\n"
                     "sphere { <0,1,0>, 1\r\n  pigment { Red }\r\n}\r\n"
                     "sphere { <0,1,0>, 1\r\n  pigment { Red }\r\n}\r\n"
                     "light_source { <9,9,9> White }\r\n"
                     "FOOTER 1\r\nFOOTER 2\r\n")
            << what;
        EXPECT_FALSE(folder.exists("TEMP.POV")) << what;
    }
}

TEST_F(SceneRun, EscapeAtOnceGivesTheHeaderAndFooterOnly) {
    // The length is given because the text holds a NUL, at which the one-argument constructor
    // would stop after 23 of the 34 bytes. The header is copied byte for byte, so its lone LF and
    // its NUL stay, unlike the NULs in a snippet.
    const std::string header = std::string("// odd header\n\t\"x\", y\r\n\0NUL kept\r\n", 34);
    folder_.write("NEWPOV.POV", header);
    folder_.write("ENDPOV.POV", "FOOTER\r\n");
    folder_.catalogue({{"Object", "OBJ.DEF"}});
    start();
    escapeToPrompt();
    answer("empty.pov");
    expectNormalEnd("Escape at once");
    EXPECT_BYTES(folder_.read("empty.pov"), header + "FOOTER\r\n");
}

TEST_F(SceneRun, SnippetLinesReachTheSceneAsTextLines) {
    struct Case {
        const char* what;
        std::string snippet;
        std::string expected;
    };
    // A snippet is copied line by line and each line is written with CR LF. A CR ends a line, a
    // lone LF does not: the LF-only snippet is one single line and gains a CR LF after its last
    // LF. NULs are dropped, and a 0x1A ends the text, so "half" before it becomes a line of its
    // own.
    const Case cases[] = {
        {"blank lines", "a\r\n\r\n\r\nb\r\n", "a\r\n\r\n\r\nb\r\n"},
        {"commas, quotes, tabs, blanks", "  x = <1, 2,3>;\t\"q\" , \t \r\n", "  x = <1, 2,3>;\t\"q\" , \t \r\n"},
        {"LF-only line ends", "one\ntwo\nthree\n", "one\ntwo\nthree\n\r\n"},
        {"lone CR line ends", "cr1\rcr2\r", "cr1\r\ncr2\r\n"},
        {"NUL bytes", std::string("n\0u\0l\r\n", 7), "nul\r\n"},
        {"0x1A in the middle", "keep\r\nhalf\x1astill\r\nnot\r\n", "keep\r\nhalf\r\n"},
        {"no final line end", "last", "last\r\n"},
        {"an empty snippet", "", ""},
    };
    std::vector<std::pair<std::string, std::string>> items;
    std::string expected = "HEADER\r\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = std::string("S").append(std::to_string(i)).append(".DEF");
        folder_.write("DEF/" + name, cases[i].snippet);
        items.emplace_back(cases[i].what, name);
        // Built in catalogue order, which must stay the order of the inserts below.
        expected += cases[i].expected;
    }
    folder_.templates();
    folder_.catalogue(items);
    start();
    // Items count from 1 while the files count from S0.DEF, so item 1 is S0.DEF. The cases share
    // one column and must stay within the 20 items that insert() can reach.
    for (int i = 1; i <= static_cast<int>(std::size(cases)); ++i) insert(i);
    escapeToPrompt();
    answer("bytes.pov");
    expectNormalEnd("snippet bytes");
    const std::string scene = folder_.read("bytes.pov");
    EXPECT_BYTES(scene, expected + "FOOTER\r\n");
    // Each case on its own, so a failure names the snippet.
    std::size_t at = 8;
    // The offset starts at 8, the length of "HEADER\r\n", and grows by the expected lengths: the
    // second case starts at 18. A snippet of the wrong length therefore shifts the ones after it
    // too, and the first failure is the one to look at.
    for (const auto& c : cases) {
        EXPECT_BYTES(scene.substr(at, c.expected.size()), c.expected) << c.what;
        at += c.expected.size();
    }
}

TEST_F(SceneRun, TheSavedNameFollowsTheEntryRules) {
    struct Case {
        const char* what;
        std::string typed;
        std::string file;
    };
    // Quotes keep commas and outer blanks as part of the name; without quotes the outer blanks are
    // cut off. The shell text has no comma and no slash, so it is one plain file name.
    const Case cases[] = {
        {"quoted, with commas and blanks", "\"  my, scene.pov \"", "  my, scene.pov "},
        {"blanks around an unquoted name", "   plain.pov   ", "plain.pov"},
        {"into a folder", "sub/x.pov", "sub/x.pov"},
        {"shell syntax", "$(touch PWNED) ; `touch PWNED2` | cat > y & z", "$(touch PWNED) ; `touch PWNED2` | cat > y & z"},
    };
    for (const auto& c : cases) {
        WorkFolder folder;
        std::filesystem::create_directories(folder.path() / "sub");
        folder.templates();
        folder.catalogue({{"Object", "OBJ.DEF"}});
        session_ = startHalvorin(folder);
        reachSavePrompt(*session_);
        answer(c.typed);
        expectNormalEnd(c.what);
        EXPECT_BYTES(folder.read(c.file), "HEADER\r\nFOOTER\r\n") << c.what;
        EXPECT_FALSE(folder.exists("TEMP.POV")) << c.what;
        // Names that would appear if a shell saw the entry: two from the touch commands and y from
        // the redirection.
        EXPECT_FALSE(folder.exists("PWNED") || folder.exists("PWNED2") || folder.exists("y") || folder.exists("z"))
            << c.what << ": a command ran";
        std::size_t entries = 0;
        // The iterator does not descend, so a scene saved in sub adds nothing to the count.
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
        // INSERT.TXT, NEWPOV.POV, ENDPOV.POV, DEF, sub and, outside sub, the scene.
        EXPECT_EQ(entries, c.file.starts_with("sub/") ? 5u : 6u) << c.what << ": stray files";
    }
}

TEST_F(SceneRun, AnExistingFileIsReplaced) {
    // Longer than the 21 bytes of the new scene, so writing over the file without shortening it
    // would leave a tail of "o".
    folder_.write("old.pov", std::string(500, 'o'));
    saveOneObjectAs("old.pov");
    expectNormalEnd("replacing old.pov");
    EXPECT_BYTES(folder_.read("old.pov"), kOneObjectScene);
}

TEST_F(SceneRun, ACommaOutsideQuotesIsRefusedAndAskedAgain) {
    saveOneObjectAs("a,b");
    const Screen screen = session_->waitForText("Redo from start");
    // 29 is the prompt's 26 characters plus the three typed ones; the refused entry stays on the
    // screen above the new prompt.
    EXPECT_EQ(screen.row(1).substr(0, 29), std::string(kPrompt) + "a,b") << screen.dump();
    EXPECT_EQ(screen.row(2), std::string(80, ' ')) << screen.dump();
    EXPECT_EQ(screen.row(3).substr(0, 16), "Redo from start ") << screen.dump();
    EXPECT_EQ(screen.row(4), std::string(kPrompt) + std::string(80 - kPrompt.size(), ' ')) << screen.dump();
    EXPECT_EQ(screen.cursor.row, 4);
    EXPECT_EQ(screen.cursor.column, 27);
    answer("ok.pov");
    expectNormalEnd("after Redo from start");
    EXPECT_BYTES(folder_.read("ok.pov"), kOneObjectScene);
    // Neither the whole entry nor the part before the comma may have been used as a name.
    EXPECT_FALSE(folder_.exists("a,b") || folder_.exists("a"));
}

TEST_F(SceneRun, ABreakAtThePromptStopsWithTheFooterInTheWorkingFile) {
    // Ctrl-C, and Ctrl-Break as the terminal sends it (Ctrl-Alt-C).
    for (const std::string_view breakKey : {"03", "1b 03"}) {
        const std::string what = std::string("break key ") + std::string(breakKey);
        WorkFolder folder;
        folder.templates();
        folder.write("DEF/OBJ.DEF", "OBJ\r\n");
        folder.catalogue({{"Object", "OBJ.DEF"}});
        session_ = startHalvorin(folder);
        passIntroduction(*session_);
        session_->sendKeys({"Enter"});
        escapeToPrompt();
        session_->sendText("abc");
        // The break is sent only once the text is on the screen, so that it arrives after "abc"
        // and the row checked below is certain.
        session_->waitFor("abc typed", [](const Screen& s) { return s.text(1, 27, 3) == "abc"; });
        session_->sendHex(breakKey);
        const Screen screen = session_->waitForText("Hit any key to return to system");
        EXPECT_EQ(screen.text(1, 1, 37), std::string(kPrompt) + "abc*Break* ") << what << "\n" << screen.dump();
        EXPECT_EQ(screen.text(2, 1, 32), "Hit any key to return to system ") << what << "\n" << screen.dump();
        // Read while the program still waits for a key, so the footer is known to be in the file
        // before the run ends.
        EXPECT_BYTES(folder.read("TEMP.POV"), kOneObjectScene) << what;
        EXPECT_EQ(answerKeyPrompt(), 1) << what;
        EXPECT_FALSE(folder.exists("abc")) << what;
    }
}

TEST_F(SceneRun, AMissingSnippetStopsWithTheSceneSoFarInTheWorkingFile) {
    folder_.templates();
    folder_.write("DEF/OBJ.DEF", "OBJ\r\n");
    folder_.catalogue({{"Object", "OBJ.DEF"}, {"Gone", "GONE.DEF"}});
    // Removed after the catalogue is written, so the item is still listed and can be chosen.
    std::filesystem::remove(folder_.path() / "DEF/GONE.DEF");
    start();
    insert(1);
    insert(2);
    const Screen screen = session_->waitForText("File not found in module HALVORIN at address ");
    EXPECT_TRUE(screen.contains("Hit any key to return to system")) << screen.dump();
    // No footer here, unlike after a break at the prompt: the run stops at the insert, before
    // Escape was pressed.
    EXPECT_BYTES(folder_.read("TEMP.POV"), "HEADER\r\nOBJ\r\n");
    EXPECT_EQ(answerKeyPrompt(), 1);
}

TEST_F(SceneRun, ThePromptStandsAtTheTopInBlueWithTheEntryRightAfterIt) {
    smallCatalogue();
    start();
    Screen screen = escapeToPrompt();
    for (int c = 1; c <= static_cast<int>(kPrompt.size()); ++c) {
        EXPECT_EQ(screen.text(1, c, 1), kPrompt.substr(static_cast<std::size_t>(c - 1), 1)) << "column " << c;
        EXPECT_EQ(pcForeground(screen.at(1, c)), 1) << "column " << c << "\n" << screen.dump();
    }
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(screen.row(r), std::string(80, ' ')) << "row " << r;
    EXPECT_EQ(screen.cursor, (CursorState{1, 27, true}));
    session_->sendText("Q");
    screen = session_->waitFor("Q typed", [](const Screen& s) { return s.text(1, 27, 1) == "Q"; });
    EXPECT_EQ(pcForeground(screen.at(1, 27)), 1);
    // Columns 26 to 28: the prompt's last character, the typed letter directly after it, and a
    // blank.
    EXPECT_EQ(screen.text(1, 26, 3), ">Q ");
    EXPECT_EQ(screen.cursor, (CursorState{1, 28, true}));
}

}  // namespace
}  // namespace halvorin::e2e
