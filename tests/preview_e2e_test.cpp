// Previews end to end in tmux with the real POV-Ray: F2 and F5 draw a picture
// of half-block cells and any key brings the catalogue back cell for cell;
// Escape cancels a render and leaves no POV-Ray behind; failures are one
// line on row 25; TEMP.POV never changes; a second look comes from the
// cache; a run without --preview ignores F2 and F5; --view shows a file.
// A wrapper script named povray, first on the PATH, counts POV-Ray's starts
// and notes their process ids, sent to the test through a socket: POV-Ray's
// confinement lets it write no file of the test's.
#include "support/preview_fixture.hpp"
#include "support/halvorin_run.hpp"
#include "support/processes.hpp"
#include "support/start_recorder.hpp"

#include "app/catalogue_grid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kUpperHalf = "\u2580";
constexpr const char* kFooter = "Press Escape to save and exit";
// Row 24 of the catalogue: row 25 holds a notice for a key after an insert.
constexpr const char* kEnterLine = "Press <Enter> to insert the highlighted object";


// Rows 1 to 24 are all upper-half-block cells and row 25 holds the caption.
bool showsPicture(const Screen& screen) {
    for (int r = 1; r <= 24; ++r) {
        for (int c = 1; c <= 80; ++c) {
            if (screen.at(r, c).glyph != kUpperHalf) return false;
        }
    }
    return true;
}

bool sameCells(const Screen& a, const Screen& b) { return a.cells == b.cells; }


struct PreviewRun {
    WorkFolder folder;
    std::unique_ptr<StartRecorder> starts;
    std::unique_ptr<TmuxSession> session;

    // The shipped library; povray through the counting wrapper unless
    // withPovray is false, when the PATH holds no povray at all.
    // prepare changes the library's copy before the run starts.
    explicit PreviewRun(std::vector<std::string> arguments = {"--preview"}, bool withPovray = true,
                        const std::function<void(WorkFolder&)>& prepare = {}) {
        folder.copyLibrary();
        if (prepare) prepare(folder);
        starts = std::make_unique<StartRecorder>(folder.path() / "starts");
        // A render in front tells "start", one in the background (at nice
        // 19, after each insert) "background".
        folder.write("bin/povray", "#!/bin/sh\nif [ \"$(cut -d' ' -f19 /proc/$$/stat)\" = 0 ]; then " +
                                       starts->sendCommand("start $$") + "; else " +
                                       starts->sendCommand("background $$") + "; fi\nexec " + realPovray() +
                                       " \"$@\"\n");
        fs::permissions(folder.path() / "bin/povray", fs::perms::owner_all);
        folder.write("nothing/.keep", "");
        RunOptions options;
        options.arguments = std::move(arguments);
        const std::string bin = (folder.path() / (withPovray ? "bin" : "nothing")).string();
        // The pane's shell keeps its PATH; only the program's is changed.
        options.prefix = {"/usr/bin/env", "PATH=" + (withPovray ? bin + ":/usr/bin:/bin" : bin)};
        // POV-Ray's temporary folders go here, to be seen gone afterwards.
        folder.write("tmp/.keep", "");
        options.env = ownPreviewFolders(folder);
        options.env.emplace_back("COLORTERM", "");
        session = startHalvorin(folder, options);
    }

    // At the catalogue with the highlight on item 1, then on item `index`.
    Screen toCatalogue(int index = 1) {
        passIntroduction(*session);
        highlightFrom(*session, 1, index);
        return waitForHighlight(index);
    }

    Screen waitForHighlight(int index) {
        return session->waitFor("the highlight on item " + std::to_string(index), [index](const Screen& s) {
            return s.contains(kEnterLine) && pcBackground(s.at(grid::row(index), grid::column(index))) == 3;
        });
    }

    Screen waitForPicture(std::string_view caption) {
        return session->waitFor(
            "a picture with the caption \"" + std::string(caption) + "\"",
            [caption](const Screen& s) { return showsPicture(s) && s.row(25).find(caption) != std::string::npos; },
            kRenderTimeout);
    }

    // A key, then the catalogue exactly as `before`.
    void expectReturnTo(const Screen& before) {
        session->sendText(" ");
        const Screen after = session->waitFor("the catalogue as before", [&](const Screen& s) { return sameCells(s, before); });
        EXPECT_TRUE(sameCells(after, before)) << "before:\n" << before.dump() << "after:\n" << after.dump();
    }

    std::size_t povrayStarts() const {
        std::size_t n = 0;
        for (const std::string& line : starts->lines()) n += line.starts_with("start ");
        return n;
    }

    // The slow objects of the shipped catalogue inserted together: area
    // light, focal blur, fogs, media, isosurface, Julia fractal, radiosity.
    // Ends with the highlight on the last of them.
    void insertSlowObjects() {
        toCatalogue(1);
        int current = 1;
        for (const int item : {10, 16, 17, 18, 20, 33, 35, 59}) {
            highlightFrom(*session, current, item);
            current = item;
            session->sendKeys({"Enter"});
            waitForHighlight(item);
        }
        session->waitFor("eight inserts in TEMP.POV", [&](const Screen&) {
            return folder.read("TEMP.POV").find("radiosity") != std::string::npos;
        });
        // The next key takes the insert's notice off row 25.
        session->waitForText("8 objects in the scene");
        session->sendText("x");
        session->waitFor("row 25 without the notice", [](const Screen& s) { return s.row(25).starts_with(kFooter); });
    }

    // F5, and the progress line of POV-Ray's render.
    void startSceneRender() {
        session->sendKeys({"F5"});
        session->waitFor("POV-Ray started", [&](const Screen& s) {
            return s.row(25).starts_with("Rendering ") &&
                   s.row(25).find("Escape cancels - the scene so far") != std::string::npos && povrayStarts() == 1;
        }, kRenderTimeout);
    }

    pid_t povrayPid() const { return static_cast<pid_t>(starts->numberFor("start")); }

    // Every temporary folder of a render has been removed.
    void expectNoRenderFolders() const {
        for (const auto& entry : fs::directory_iterator(folder.path() / "tmp")) {
            EXPECT_EQ(entry.path().filename(), ".keep") << "left behind: " << entry.path();
        }
    }
};

TEST(PreviewDefaultMode, F2AndF5OnlyRedrawTheHighlight) {
    PreviewRun run(std::vector<std::string>{});
    const Screen before = run.toCatalogue(1);
    run.session->sendKeys({"F2", "F5", "F2", "Down"});
    const Screen after = run.waitForHighlight(2);
    EXPECT_EQ(after.row(25).substr(0, 29), kFooter);
    EXPECT_FALSE(after.contains(kUpperHalf)) << after.dump();
    EXPECT_EQ(run.povrayStarts(), 0u);
    EXPECT_FALSE(run.folder.exists("cache/halvorin"));
    // Up: the screen is the catalogue as it was before the function keys.
    run.session->sendKeys({"Up"});
    const Screen back = run.session->waitFor("the catalogue as before", [&](const Screen& s) { return sameCells(s, before); });
    EXPECT_TRUE(sameCells(back, before)) << back.dump();
}

TEST(PreviewFailure, PathWithoutPovrayGivesOneLineAndTheCatalogueBack) {
    PreviewRun run({"--preview"}, false);
    const Screen before = run.toCatalogue(21);
    const std::string temp = run.folder.read("TEMP.POV");
    run.session->sendKeys({"F2"});
    const Screen shown = run.session->waitForText("POV-Ray is not installed");
    EXPECT_EQ(shown.row(25).substr(0, 76),
              "POV-Ray is not installed; on Debian: sudo apt install povray povray-includes");
    EXPECT_EQ(shown.row(24), before.row(24)) << "only row 25 changes";
    run.expectReturnTo(before);
    EXPECT_EQ(run.folder.read("TEMP.POV"), temp);
    EXPECT_FALSE(run.session->exitStatus().has_value()) << "the run goes on";
}

// A notice on row 25 stays until the next key, and that key does what it
// always does: Down moves the highlight as the notice goes.
TEST(PreviewFailure, TheKeyAfterANoticeDoesWhatItAlwaysDoes) {
    PreviewRun run({"--preview"}, false);
    const Screen before = run.toCatalogue(21);
    run.session->sendKeys({"F2"});
    run.session->waitForText("POV-Ray is not installed");
    run.session->sendKeys({"Down"});
    const Screen after = run.waitForHighlight(22);
    EXPECT_EQ(after.row(25), before.row(25)) << "the notice is gone";
    EXPECT_EQ(pcBackground(after.at(grid::row(21), grid::column(21))), 0) << after.dump();
}

// A file that is not there, a folder, and a FIFO nobody writes to (once
// waited on for ever): each is refused at once with the same line.
// POV-Ray idles on its way out after sending its picture: the picture is
// shown as soon as it is whole, and POV-Ray's group is ended then. The
// stand-in idles for a minute with a child and then fails, so a preview that
// waited for its end would show a failure.
TEST(PreviewWholePicture, ShownOnceWholeWithoutWaitingForPovraysEnd) {
    PreviewRun run;
    run.folder.write("bin/povray",
                     "#!/bin/sh\n" + run.starts->sendCommand("start $$") +
                         "\n"
                         // The child first: its id is told before the picture.
                         "sleep 60 &\n" + run.starts->sendCommand("sleeper $!") + "\n"
                         "printf 'Rendered 61440 of 61440 pixels (100%%)\\n' >&2\n"
                         "printf 'P6\\n320 192\\n255\\n'; head -c 184320 /dev/zero | tr '\\0' '\\200'\n"
                         "wait\nexit 7\n");
    const Screen before = run.toCatalogue(1);
    run.session->sendKeys({"F2"});
    const Screen picture = run.waitForPicture("rendered in");
    for (int r = 1; r <= 24; ++r) {
        for (int c = 1; c <= 80; ++c) EXPECT_EQ(picture.at(r, c), picture.at(1, 1)) << "the stand-in's grey picture";
    }
    EXPECT_TRUE(waitForEnd(run.starts->numberFor("sleeper"))) << "POV-Ray's child lives on";
    EXPECT_TRUE(livingMembers(static_cast<int>(run.povrayPid())).empty());
    run.expectReturnTo(before);
}

TEST(PreviewView, MissingFileGivesItsLineAndStatus1) {
    WorkFolder folder;
    std::filesystem::create_directory(folder.path() / "folder.pov");
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.pov").c_str(), 0644), 0);
    // Named from the working folder, so that the line fits its row whatever
    // the temporary folder's path.
    for (const char* name : {"no-such.pov", "folder.pov", "fifo.pov"}) {
        const std::string path = name;
        RunOptions options;
        options.arguments = {"--view", path};
        const auto session = startHalvorin(folder, options);
        EXPECT_EQ(session->waitForExit(), 1) << name;
        EXPECT_TRUE(session->capture().contains("halvorin: cannot read the scene " + path)) << name;
    }
}

#if HALVORIN_RENDER_TESTS

// The (foreground, background) pairs of the picture's cells.
std::set<std::pair<int, int>> pictureColours(const Screen& screen) {
    std::set<std::pair<int, int>> colours;
    for (int r = 1; r <= 24; ++r) {
        for (int c = 1; c <= 80; ++c) colours.insert({screen.at(r, c).fg, screen.at(r, c).bg});
    }
    return colours;
}


// The red, green and blue levels (0 to 5) of a colour of the 256-colour cube.
std::array<int, 3> cubeLevels(int index) {
    if (index < 16 || index > 231) return {-1, -1, -1};
    const int n = index - 16;
    return {n / 36, n / 6 % 6, n % 6};
}

// The item of "Sphere" in the shipped catalogue.
constexpr int kSphere = 21;

TEST(PreviewRender, F2ShowsHalfBlocksAndAKeyBringsTheCatalogueBack) {
    PreviewRun run;
    const Screen before = run.toCatalogue(kSphere);
    run.session->sendKeys({"F2"});
    const Screen picture = run.waitForPicture("\"Sphere\" (DEF\\SPHERE.DEF): rendered in");
    EXPECT_GT(pictureColours(picture).size(), 8u) << "a picture, not a plain area";
    for (int c = 1; c <= 80; ++c) EXPECT_GE(picture.at(12, c).fg, 16) << "256-colour cells at column " << c;
    // Framed: the red ball fills the middle of the picture, wherever the
    // snippet puts it in the scene.
    for (const auto& [row, column] : {std::pair{12, 40}, std::pair{8, 40}, std::pair{12, 33}, std::pair{12, 47}}) {
        const auto [red, green, blue] = cubeLevels(picture.at(row, column).fg);
        EXPECT_TRUE(red >= 2 && red > green + 1 && red > blue + 1)
            << "cell " << row << "," << column << " is colour " << picture.at(row, column).fg;
    }
    run.expectReturnTo(before);
    EXPECT_EQ(run.povrayStarts(), 1u);
}

// Inside a tmux whose terminal around it draws 24-bit colour (RGB among its
// client's features, as tmux tells them), the half-blocks are 24-bit,
// without COLORTERM.
TEST(PreviewRender, InsideTmuxWithRgbOutsideTheCellsAre24Bit) {
    PreviewRun run({"--preview"}, true, [](WorkFolder& folder) {
        folder.write("bin/tmux", "#!/bin/sh\n[ \"$*\" = \"display-message -p #{client_termfeatures}\" ] && "
                                 "echo 256,clipboard,RGB,title\n");
        fs::permissions(folder.path() / "bin/tmux", fs::perms::owner_all);
    });
    run.toCatalogue(kSphere);
    run.session->sendKeys({"F2"});
    const Screen picture = run.waitForPicture("\"Sphere\"");
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(picture.at(12, c).fg, kTrueColour) << "column " << c << picture.dump();
}

// A pane shrunk and grown again loses the cells it cut off; the program
// repaints the catalogue's cells and then the picture and its caption over
// them, and a key still brings the catalogue back.
TEST(PreviewRender, PictureComesBackAfterAResize) {
    PreviewRun run;
    const Screen before = run.toCatalogue(kSphere);
    run.session->sendKeys({"F2"});
    const Screen picture = run.waitForPicture("rendered in");
    run.session->resize(60, 20);
    run.session->waitFor("the pane at 60x20", [](const Screen& s) { return s.width == 60 && s.height == 20; });
    run.session->resize(80, 25);
    const Screen again = run.session->waitFor("the picture and caption again at 80x25", [&](const Screen& s) {
        return s.width == 80 && s.height == 25 && sameCells(s, picture);
    });
    EXPECT_TRUE(sameCells(again, picture)) << again.dump();
    run.expectReturnTo(before);
}

// Without the templates, which the insert and the save pass over, F2 and
// F5 preview what there is (once, neither showed anything).
TEST(PreviewRender, WithoutTemplatesF2AndF5ShowWhatThereIs) {
    // The shipped sphere takes its place through the header's macros: a
    // sphere of its own stands where it says.
    PreviewRun run({"--preview"}, true, [](WorkFolder& folder) {
        fs::remove(folder.path() / "NEWPOV.POV");
        fs::remove(folder.path() / "ENDPOV.POV");
        folder.write("DEF/SPHERE.DEF", "// A red ball.\r\nsphere { <0, 0.7, 0>, 0.7 pigment { color rgb <1, 0, 0> } }\r\n");
    });
    const Screen before = run.toCatalogue(kSphere);
    run.session->sendKeys({"F2"});
    run.waitForPicture("\"Sphere\" (DEF\\SPHERE.DEF): rendered in");
    run.expectReturnTo(before);
    run.session->sendKeys({"Enter"});
    run.session->waitFor("the sphere in TEMP.POV", [&](const Screen&) { return run.folder.exists("TEMP.POV"); });
    // The next key takes the insert's notice off row 25.
    run.session->waitForText("Inserted Sphere: 1 object in the scene");
    run.session->sendText("x");
    run.session->waitFor("row 25 without the notice", [](const Screen& s) { return s.row(25).starts_with(kFooter); });
    const Screen inserted = run.waitForHighlight(kSphere);
    run.session->sendKeys({"F5"});
    run.waitForPicture("the scene so far (TEMP.POV): rendered in");
    run.expectReturnTo(inserted);
}

TEST(PreviewRender, SecondLookAtAnObjectComesFromTheCache) {
    PreviewRun run;
    const Screen before = run.toCatalogue(kSphere);
    run.session->sendKeys({"F2"});
    const Screen first = run.waitForPicture("rendered in");
    run.expectReturnTo(before);
    run.session->sendKeys({"F2"});
    const Screen second = run.waitForPicture("from the cache");
    EXPECT_EQ(run.povrayStarts(), 1u) << "no POV-Ray for the second look";
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(second.row(r), first.row(r));
    EXPECT_TRUE(std::equal(second.cells.begin(), second.cells.begin() + 24 * 80, first.cells.begin()))
        << "the same cells as the render";
    run.expectReturnTo(before);
}

TEST(PreviewRender, F5AfterTwoInsertsShowsTheSceneAndLeavesTempPovAlone) {
    PreviewRun run;
    run.toCatalogue(kSphere);
    run.session->sendKeys({"Enter", "Down", "Enter"});  // Sphere and Box
    const std::string expected = run.folder.read("NEWPOV.POV") + run.folder.read("DEF/SPHERE.DEF") +
                                 run.folder.read("DEF/BOX.DEF");
    run.session->waitFor("both inserts in TEMP.POV", [&](const Screen&) { return run.folder.read("TEMP.POV") == expected; });
    // The next key takes the insert's notice off row 25.
    run.session->waitForText("Inserted Box: 2 objects in the scene");
    run.session->sendText("x");
    run.session->waitFor("row 25 without the notice", [](const Screen& s) { return s.row(25).starts_with(kFooter); });
    const Screen before = run.waitForHighlight(kSphere + 1);
    // Previews of the scene and of objects, rendered and cached, in any
    // order. The scene's first look may find the picture rendered in the
    // background after the insert; the second looks start nothing.
    const char* const keys[] = {"F5", "F2", "F5", "F2"};
    std::size_t afterFirstLooks = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string key = keys[i];
        run.session->sendKeys({key});
        const Screen picture = run.waitForPicture(key == "F5" ? "the scene so far (TEMP.POV)" : "\"Box\"");
        EXPECT_GT(pictureColours(picture).size(), 8u);
        run.expectReturnTo(before);
        EXPECT_EQ(run.folder.read("TEMP.POV"), expected) << "after " << key;
        if (i == 1) afterFirstLooks = run.povrayStarts();
    }
    EXPECT_GE(afterFirstLooks, 1u);
    EXPECT_LE(afterFirstLooks, 2u);
    EXPECT_EQ(run.povrayStarts(), afterFirstLooks) << "the second looks come from the cache";
    run.expectNoRenderFolders();
    // The scene saved afterwards is the one inserted, with the footer.
    run.session->sendKeys({"Escape"});
    run.session->waitForText("Save As what file name -->");
    run.session->sendText("OUT.POV");
    run.session->sendKeys({"Enter"});
    run.session->waitFor("the saved scene", [&](const Screen&) { return run.folder.exists("OUT.POV"); });
    run.session->waitFor("the whole saved scene",
                         [&](const Screen&) { return run.folder.read("OUT.POV") == expected + run.folder.read("ENDPOV.POV"); });
}

TEST(PreviewRender, EscapeCancelsTheRenderAndNoPovrayIsLeft) {
    PreviewRun run;
    run.insertSlowObjects();
    const std::string temp = run.folder.read("TEMP.POV");
    const Screen before = run.waitForHighlight(59);
    run.startSceneRender();
    run.session->sendText("x");  // ignored
    run.session->sendKeys({"Escape"});
    const Screen cancelled = run.session->waitForText("Render cancelled", kRenderTimeout);
    EXPECT_FALSE(showsPicture(cancelled));
    const pid_t povray = run.povrayPid();
    EXPECT_EQ(::kill(povray, 0), -1) << "POV-Ray " << povray << " is still there";
    EXPECT_EQ(errno, ESRCH) << "POV-Ray ended and was waited for";
    // The notice stays until the next key, which also moves the highlight.
    run.session->sendKeys({"Up"});
    const Screen moved = run.waitForHighlight(58);
    EXPECT_EQ(moved.row(25), before.row(25)) << moved.dump();
    run.session->sendKeys({"Down"});
    run.waitForHighlight(59);
    run.expectReturnTo(before);
    run.expectNoRenderFolders();
    EXPECT_EQ(run.folder.read("TEMP.POV"), temp);
    EXPECT_EQ(keptPictures(run.folder.path() / "cache"), 0u) << "a cancelled render is not kept";
}

TEST(PreviewRender, SigtermDuringARenderEndsPovrayToo) {
    PreviewRun run;
    run.insertSlowObjects();
    run.startSceneRender();
    const pid_t povray = run.povrayPid();
    ::kill(run.session->programPid(), SIGTERM);
    EXPECT_EQ(run.session->waitForExit(), 143);
    // The dying program ends POV-Ray and waits for it, then removes the
    // render's folder: nothing runs on and nothing is left behind.
    EXPECT_TRUE(::kill(povray, 0) == -1 && errno == ESRCH) << "POV-Ray still runs";
    for (const auto& entry : fs::recursive_directory_iterator(run.folder.path() / "tmp")) {
        if (entry.path().filename() != ".keep") ADD_FAILURE() << "left behind: " << entry.path();
    }
}

// SIGKILL leaves the program no handler: the real POV-Ray, started tied to
// the program's death, goes with it.
TEST(PreviewRender, SigkillDuringARenderLeavesNoPovray) {
    PreviewRun run;
    run.insertSlowObjects();
    run.startSceneRender();
    const pid_t povray = run.povrayPid();
    ::kill(run.session->programPid(), SIGKILL);
    EXPECT_EQ(run.session->waitForExit(), 137);
    EXPECT_TRUE(waitForEnd(povray)) << "POV-Ray runs on after the program's SIGKILL";
}

TEST(PreviewRender, SyntaxErrorGivesPovraysErrorLine) {
    PreviewRun run;
    run.folder.write("DEF/SPHERE.DEF", "sphere { <0, 1, 0>, 1\r\n  pigment { color Red }\r\nbox { 1 2 }\r\n");
    const Screen before = run.toCatalogue(kSphere);
    const std::string temp = run.folder.read("TEMP.POV");
    run.session->sendKeys({"F2"});
    const Screen failed = run.session->waitForText("Parse Error", kRenderTimeout);
    // The box on the snippet's third line, told as the snippet's own line
    // although POV-Ray parsed the framed scene; row 25 holds the first 80
    // characters.
    const std::string expected = "line 3 of DEF\\SPHERE.DEF: Parse Error: No matching } in 'sphere', box found instead";
    EXPECT_EQ(failed.row(25), expected.substr(0, 80));
    run.expectReturnTo(before);
    EXPECT_EQ(run.folder.read("TEMP.POV"), temp);
}

TEST(PreviewView, ShowsASavedSceneAndEndsOnAKey) {
    WorkFolder folder;
    folder.copyLibrary();
    folder.write("scene.pov", folder.read("NEWPOV.POV") + folder.read("DEF/TORUS.DEF") + folder.read("ENDPOV.POV"));
    RunOptions options;
    options.arguments = {"--view", "scene.pov"};
    options.env = {{"XDG_CACHE_HOME", (folder.path() / "cache").string()}, {"COLORTERM", ""}};
    const auto session = startHalvorin(folder, options);
    const Screen picture = session->waitFor("the picture", [](const Screen& s) {
        return showsPicture(s) && s.row(25).starts_with("scene.pov: rendered in");
    }, kRenderTimeout);
    EXPECT_GT(pictureColours(picture).size(), 8u);
    EXPECT_FALSE(session->exitStatus().has_value());
    session->sendText(" ");
    EXPECT_EQ(session->waitForExit(), 0);
}

TEST(PreviewView, RenderFailureGivesItsLineAndStatus1) {
    WorkFolder folder;
    folder.write("broken.pov", "sphere { 0, 1\r\n");
    RunOptions options;
    options.arguments = {"--view", "broken.pov"};
    options.env = {{"XDG_CACHE_HOME", (folder.path() / "cache").string()}};
    const auto session = startHalvorin(folder, options);
    EXPECT_EQ(session->waitForExit(kRenderTimeout), 1);
    const Screen end = session->capture();
    EXPECT_TRUE(end.contains("halvorin: File 'preview.pov' line")) << end.dump();
}

#endif  // HALVORIN_RENDER_TESTS

}  // namespace
}  // namespace halvorin::e2e
