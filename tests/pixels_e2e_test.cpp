// Previews in the terminal's pixels end to end: the question about pictures
// is asked only by the runs with --preview or --view (tmux, which shows no
// sixel, gets half-blocks), and in a real xterm under Xvfb the sixel picture
// is there at pixel resolution and gone cell for cell after the return,
// while a plain xterm gets half-blocks; F2 draws in pixels too, and a
// kitty picture goes with a signal that ends the run. The terminals come
// from support/x_terminal.hpp.
#include "support/halvorin_run.hpp"
#include "support/processes.hpp"
#include "support/x_terminal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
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
// The xterm's 80 columns of 6-pixel cells, with no border.
constexpr int kAreaWidth = 480;

// A header whose picture is known pixel for pixel: an orthographic camera
// one scene unit a pixel of a 480 x 312 picture, and a plane of 3-pixel
// checks in orange and azure that glow in their own colours: 0.214 is
// written out as 128 (POV-Ray encodes its output for sRGB), so half-blocks,
// which average the checks, show grey.
constexpr const char* kCheckedHeader =
    "#version 3.7;\r\n"
    "global_settings { assumed_gamma 1.0 }\r\n"
    "camera { orthographic location <0, 0, -10> look_at <0, 0, 0> right x * 480 up y * 312 }\r\n"
    "plane { z, 1.5 pigment { checker rgb <1, 0.214, 0> rgb <0, 0.214, 1> scale 3 }\r\n"
    "  finish { emission 1 ambient 0 diffuse 0 } }\r\n";

constexpr const char* kNothing = "// nothing";

// A working folder with that header, an empty footer and one snippet that
// adds nothing: F5 shows the checks.
void checkedFolder(const WorkFolder& folder) {
    folder.write("NEWPOV.POV", kCheckedHeader);
    folder.write("ENDPOV.POV", "\r\n");
    folder.write("DEF/NOTHING.DEF", std::string(kNothing) + "\r\n");
    folder.catalogue({{"Nothing", "NOTHING.DEF"}});
}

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

// ---- a real xterm under Xvfb --------------------------------------------

bool orange(const std::array<int, 3>& c) { return near(c, 255, 128, 0, 12); }
bool azure(const std::array<int, 3>& c) { return near(c, 0, 128, 255, 12); }

// The share of rows 1 to 24 in the checks' two colours, and the median
// number of changes between them along a pixel row.
struct Checks {
    double share = 0;
    int changes = 0;
};

Checks checksIn(const TerminalRun& run, const Pixels& shot) {
    const int width = run.areaWidth();
    const int height = run.rowsHeight(24);
    if (shot.width < width || shot.height < height) return {};
    long inColour = 0;
    std::vector<int> changes;
    for (int y = 0; y < height; ++y) {
        int n = 0;
        int last = 0;
        for (int x = 0; x < width; ++x) {
            const auto c = shot.at(x, y);
            const int kind = orange(c) ? 1 : azure(c) ? 2 : 0;
            inColour += kind != 0;
            if (kind != 0 && last != 0 && kind != last) ++n;
            if (kind != 0) last = kind;
        }
        changes.push_back(n);
    }
    std::sort(changes.begin(), changes.end());
    return {static_cast<double>(inColour) / (width * height), changes[changes.size() / 2]};
}

// The window shows rows 1 to 24 of `catalogue` again, pixel for pixel.
void awaitCatalogue(const TerminalRun& run, const Pixels& catalogue) {
    run.until("the catalogue again", [&]() -> std::optional<bool> {
        if (sameRows(run.shot(), catalogue, run.rowsHeight(24))) return true;
        return std::nullopt;
    }, 30s);
}

// xterm -ti vt340 speaks sixel: F5 shows the checks in the terminal's own
// pixels (3-pixel checks, finer than any cell), and any key brings back the
// catalogue exactly as it was, every sixel pixel gone.
TEST(XtermPixels, SixelPictureIsThereInPixelsAndGoesWithTheReturn) {
    const TerminalKind kind = xterm(true);
    if (const auto missing = TerminalRun::missingTool(kind)) GTEST_SKIP() << *missing;
    WorkFolder folder;
    checkedFolder(folder);
    TerminalRun run(folder, kind, {"--preview"});
    const Pixels catalogue = run.reachCatalogue(kNothing);
    ASSERT_EQ(catalogue.width, kAreaWidth);
    ASSERT_EQ(catalogue.height, 325);
    EXPECT_LT(checksIn(run, catalogue).share, 0.01);

    run.key("F5");
    const Checks shown = run.until("the checks in pixels", [&]() -> std::optional<Checks> {
        const Checks c = checksIn(run, run.shot());
        if (c.share > 0.9) return c;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_GT(shown.changes, 120) << "a pixel row changes colour about every 3 pixels, not once a cell";

    run.key("space");
    awaitCatalogue(run, catalogue);
    EXPECT_EQ(checksIn(run, run.shot()).share, 0.0);
}

// The cells of rows 1 to 24 in which some pixel row changes colour: none in
// half-blocks, where each half cell is one colour.
int cellsFinerThanHalfBlocks(const TerminalRun& run, const Pixels& shot) {
    const int cw = run.cellWidth();
    const int ch = run.cellHeight();
    if (shot.width < run.areaWidth() || shot.height < run.rowsHeight(24)) return 0;
    int cells = 0;
    for (int row = 0; row < 24; ++row) {
        for (int column = 0; column < run.areaWidth() / cw; ++column) {
            bool finer = false;
            for (int y = row * ch; y < row * ch + ch && !finer; ++y) {
                const auto first = shot.at(column * cw, y);
                for (int x = column * cw + 1; x < column * cw + cw && !finer; ++x) {
                    finer = !near(shot.at(x, y), first[0], first[1], first[2], 8);
                }
            }
            cells += finer;
        }
    }
    return cells;
}

// F2 in xterm -ti vt340: the snippet on its stage in sixel pixels, detail
// finer than any cell over rows 1 to 24, and the return brings back the
// catalogue exactly.
TEST(XtermPixels, F2DrawsTheSnippetInSixelPixelsAndGoesWithTheReturn) {
    const TerminalKind kind = xterm(true);
    if (const auto missing = TerminalRun::missingTool(kind)) GTEST_SKIP() << *missing;
    WorkFolder folder;
    checkedFolder(folder);
    TerminalRun run(folder, kind, {"--preview"});
    const Pixels catalogue = run.reachCatalogue(kNothing);

    run.key("F2");
    const int area = run.areaWidth() * run.rowsHeight(24);
    const int shown = run.until("the stage in pixels", [&]() -> std::optional<int> {
        Pixels now = run.shot();
        if (sameRows(now, catalogue, run.rowsHeight(24))) return std::nullopt;
        const int finer = cellsFinerThanHalfBlocks(run, now);
        // Drawn whole: the stage covers rows 1 to 24, the catalogue's cells
        // gone nearly everywhere.
        long changed = 0;
        for (int y = 0; y < run.rowsHeight(24); ++y) {
            for (int x = 0; x < run.areaWidth(); ++x) changed += now.at(x, y) != catalogue.at(x, y);
        }
        if (changed > area * 8 / 10 && finer > 150) return finer;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_GT(shown, 150) << "pixel detail inside cells";

    run.key("space");
    awaitCatalogue(run, catalogue);
}

// --view in xterm -ti vt340 draws the scene in sixel pixels too.
TEST(XtermPixels, ViewDrawsTheSceneInSixelPixels) {
    const TerminalKind kind = xterm(true);
    if (const auto missing = TerminalRun::missingTool(kind)) GTEST_SKIP() << *missing;
    WorkFolder folder;
    folder.write("checks.pov", kCheckedHeader);
    TerminalRun run(folder, kind, {"--view", "checks.pov"});
    const Checks shown = run.until("the checks in pixels", [&]() -> std::optional<Checks> {
        const Checks c = checksIn(run, run.shot());
        if (c.share > 0.9) return c;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_GT(shown.changes, 120);
}

// A plain xterm answers without sixel: the same F5 is half-block cells,
// each half cell of one colour, the checks mixed to grey; the return
// restores the catalogue exactly.
TEST(XtermPixels, PlainXtermGetsHalfBlocks) {
    const TerminalKind kind = xterm(false);
    if (const auto missing = TerminalRun::missingTool(kind)) GTEST_SKIP() << *missing;
    WorkFolder folder;
    checkedFolder(folder);
    TerminalRun run(folder, kind, {"--preview"});
    const Pixels catalogue = run.reachCatalogue(kNothing);
    run.key("F5");
    const Pixels shot = run.until("the picture in grey half-blocks", [&]() -> std::optional<Pixels> {
        Pixels now = run.shot();
        long grey = 0;
        for (int y = 0; y < run.rowsHeight(24) && now.height >= run.rowsHeight(24); ++y) {
            for (int x = 0; x < run.areaWidth(); ++x) grey += near(now.at(x, y), 128, 128, 128, 40);
        }
        if (grey > run.areaWidth() * run.rowsHeight(24) * 9 / 10) return now;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_LT(checksIn(run, shot).share, 0.01) << "no check is shown in its own colours";
    run.key("space");
    awaitCatalogue(run, catalogue);
}

}  // namespace
}  // namespace halvorin::e2e
