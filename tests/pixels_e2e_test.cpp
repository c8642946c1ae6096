// Previews in the terminal's pixels end to end, by the bytes the program
// writes: the question about pictures is asked only by the runs with
// --preview or --view, after the splash viewer has ended (tmux, which shows
// no sixel, gets half-blocks), and a kitty picture goes with a signal that
// ends the run. What real terminals draw is in terminals_e2e_test.cpp.
#include "support/checked_scene.hpp"
#include "support/halvorin_run.hpp"
#include "support/processes.hpp"
#include "support/x_terminal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kUpperHalf = "\u2580";
constexpr const char* kPixelQuestion = "\x1b_Gi=31";
constexpr const char* kAttributesQuestion = "\x1b[c";

// ---- tmux ----------------------------------------------------------------

// The program's output recorded by script(1) on a terminal between it and
// tmux: only the runs with previews ask about pictures. tmux answers without
// sixel, so F5 draws half-blocks, and its title stays.
TEST(PixelQuestion, AskedOnlyByTheRunsWithPreviews) {
    if (!onPath("script")) GTEST_SKIP() << "script (bsdutils) is not installed";
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "--preview" : "no option");
        WorkFolder folder;
        checkedFolder(folder);
        RunOptions options;
        options.prefix = {"sh", "-c", "exec script -qfe -c \"$*\" output.log", "sh"};
        if (preview) options.arguments = {"--preview"};
        options.env = {{"XDG_CACHE_HOME", (folder.path() / "cache").string()}};
        auto session = startHalvorin(folder, options);
        const std::string titleBefore = session->capture().title;
        passIntroduction(*session);
        const std::string output = folder.read("output.log");
        EXPECT_EQ(output.find(kAttributesQuestion) != std::string::npos, preview);
        EXPECT_EQ(output.find("\x1b[14t") != std::string::npos, preview);
        // tmux answers as a VT100 and is never sent kitty's question, which
        // it would take for a window title.
        EXPECT_EQ(output.find(kPixelQuestion), std::string::npos);
        EXPECT_EQ(session->capture().title, titleBefore);
        if (!preview) continue;
        session->sendKeys({"F5"});
        const Screen shown = session->waitFor("the picture in half-blocks", [](const Screen& s) {
            return s.at(1, 1).glyph == kUpperHalf && s.at(24, 80).glyph == kUpperHalf;
        }, kRenderTimeout);
        EXPECT_EQ(folder.read("output.log").find("\x1bP"), std::string::npos) << "no sixel sent to tmux";
    }
}

// The splash viewer reads the keyboard itself, and an answer that comes
// after the start's wait would end the splash as a key: the questions are
// sent only once the viewer has ended, and what comes late reaches the
// program's own key loop, which knows an answer from a key.
TEST(PixelQuestion, AskedOnlyOnceTheSplashViewerHasEnded) {
    if (!onPath("script")) GTEST_SKIP() << "script (bsdutils) is not installed";
    WorkFolder folder;
    checkedFolder(folder);
    const std::string interpreter =
        writeStandInViewer(folder, "#!/bin/sh\necho SPLASH\nwhile [ ! -e GO ]; do sleep 0.02; done\necho VIEWER-ENDS\n");
    RunOptions options;
    options.prefix = {"sh", "-c", "exec script -qfe -c \"$*\" output.log", "sh"};
    options.arguments = {"--preview"};
    options.env = {{"XDG_CACHE_HOME", (folder.path() / "cache").string()}, {"COMSPEC", interpreter}};
    auto session = startHalvorin(folder, options);
    session->waitForText("SPLASH");
    folder.write("GO", "");
    passIntroduction(*session);
    const std::string output = folder.read("output.log");
    const auto ended = output.find("VIEWER-ENDS");
    ASSERT_NE(ended, std::string::npos);
    const auto asked = output.find(kAttributesQuestion);
    ASSERT_NE(asked, std::string::npos);
    EXPECT_GT(asked, ended) << "asked while the viewer reads the keyboard";
    EXPECT_GT(output.find("\x1b[14t"), ended);
}

// The program of a run started under script(1): the process below the
// session's own that runs the built program.
int programBelow(int top) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto all = allProcesses();
        for (const ProcessInfo& p : all) {
            std::error_code ec;
            if (fs::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec) != fs::path(HALVORIN_BINARY)) continue;
            for (int up = p.ppid; up > 1;) {
                if (up == top) return p.pid;
                const auto parent = std::find_if(all.begin(), all.end(), [&](const ProcessInfo& q) { return q.pid == up; });
                up = parent == all.end() ? 0 : parent->ppid;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("the program never started");
}

// Kitty's images stay over the text until deleted: a signal that ends the
// run while one is shown deletes it after its last drawing, before the
// modes are given back.
TEST(KittyPictures, ASignalThatEndsTheRunDeletesThePictureShown) {
    if (!onPath("script")) GTEST_SKIP() << "script (bsdutils) is not installed";
    WorkFolder folder;
    checkedFolder(folder);
    RunOptions options;
    options.prefix = {"sh", "-c", "exec script -qfe -c \"$*\" output.log", "sh"};
    options.arguments = {"--preview"};
    options.env = {{"XDG_CACHE_HOME", (folder.path() / "cache").string()}, {"HALVORIN_GRAPHICS", "kitty"}};
    auto session = startHalvorin(folder, options);
    passIntroduction(*session);
    session->sendKeys({"F5"});
    session->waitFor("the picture's caption", [](const Screen& s) {
        return s.row(25).find("any key returns") != std::string::npos;
    }, kRenderTimeout);
    ASSERT_EQ(::kill(programBelow(session->programPid()), SIGTERM), 0);
    session->waitForExit();
    const std::string output = folder.read("output.log");
    const auto picture = output.rfind("\x1b_Ga=T");
    ASSERT_NE(picture, std::string::npos) << "a kitty picture was drawn";
    const auto deleted = output.find("\x1b_Ga=d\x1b\\", picture);
    ASSERT_NE(deleted, std::string::npos) << "the picture stays on the screen";
    EXPECT_LT(deleted, output.find("\x1b[?25h", picture)) << "deleted before the modes are given back";
}

}  // namespace
}  // namespace halvorin::e2e
