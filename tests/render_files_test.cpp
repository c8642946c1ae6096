// A render's files: the folder its temporary folder goes into whatever
// TMPDIR holds, the picture read back only when it is the picture asked
// for, the POV-Ray a render starts; and
// POV-Ray's output (the progress and the first problem).
#include "base/cleanup_registry.hpp"
#include "preview/povray_render.hpp"
#include "preview/render_files.hpp"
#include "preview/scene_files.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

// A value that cannot serve gives /tmp rather than an error, so a render always gets a base to
// try.
TEST(RenderFolderBase, TmpdirOnlyWhenItIsAnAbsoluteFolder) {
    test::TempFolder dir;
    test::writeBytes(dir.path() / "file", "x");
    struct Case {
        const char* name;
        std::string tmpdir;
        std::string base;
    };
    // Each refused value fails in its own way: the last is absolute and exists, so being there is
    // not enough, it has to be a folder.
    const Case cases[] = {
        {"a folder", dir.string(), dir.string()},
        {"empty", "", "/tmp"},
        {"relative", "tmp", "/tmp"},
        {"missing", (dir.path() / "missing").string(), "/tmp"},
        {"a file", (dir.path() / "file").string(), "/tmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(renderFolderBase(c.tmpdir.c_str()), c.base) << c.name;
    // A null pointer is what getenv gives for an unset variable. It stands apart from the table
    // because a std::string cannot hold it.
    EXPECT_EQ(renderFolderBase(nullptr), "/tmp");
}

// Builds a binary PPM whose sample bytes are counted apart from its width and height, so a case
// can make the header and the length disagree. At three bytes a pixel, 4 x 2 needs 24 samples.
std::string ppm(int width, int height, std::size_t samples) {
    // The comment line between the magic number and the size has to be skipped by whatever reads
    // the header.
    return "P6\n# Software: POV-Ray\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(samples, '\x40');
}

TEST(RenderedPicture, OnlyThePictureAskedForIsBelieved) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string problem;  // empty: the picture is read
        bool whole;           // as long as its header says, or longer
    };
    // The 2 x 4 picture also has 24 samples, so only its header tells it from the 4 x 2 asked for.
    // In the too large case the samples alone number largestPicture(4, 2), and the header takes
    // the whole past that limit.
    const Case cases[] = {
        {"the picture", ppm(4, 2, 24), "", true},
        {"nothing", "", "POV-Ray sent no picture", false},
        {"another size", ppm(2, 4, 24), "POV-Ray's picture is 2 x 4 pixels, not 4 x 2", true},
        {"cut short", ppm(4, 2, 23), "POV-Ray's picture is not as long as its header says", false},
        {"longer than its header says", ppm(4, 2, 25), "POV-Ray's picture is not as long as its header says", true},
        {"larger than any picture of its size", ppm(4, 2, largestPicture(4, 2)),
         "POV-Ray's picture is too large for 4 x 2 pixels", true},
        {"not a PPM", "GIF89a", "POV-Ray's picture is not a PPM picture", false},
    };
    for (const Case& c : cases) {
        const RenderedPicture read = renderedPicture(c.bytes, 4, 2);
        EXPECT_EQ(read.problem, c.problem) << c.name;
        EXPECT_EQ(read.picture.has_value(), c.problem.empty()) << c.name;
        // Wholeness is about length alone, not about the picture being accepted: one of another
        // size, or one with a byte too many, is whole and still has a problem. With 23 samples of
        // 24 it is not whole yet.
        EXPECT_EQ(pictureIsWhole(c.bytes), c.whole) << c.name;
    }
}

// Goes by the name alone, so a link or a plain file with the prefix would be listed too. The order
// is whatever the directory gives, which is why callers look only at the count.
std::vector<std::string> renderFoldersIn(const fs::path& base) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(base)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kRenderFolderPrefix)) names.push_back(name);
    }
    return names;
}

// A folder holds what was put in it and goes whole, by its owner or by the
// cleanup table a signal runs.
TEST(RenderFolder, HoldsWhatWasPutAndGoesWhole) {
    test::TempFolder base;
    // Both passes use the same base, so the count of one folder in the second pass also relies on
    // the first having left nothing.
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "by the cleanup table" : "by its owner");
        {
            RenderFolder folder;
            ASSERT_EQ(folder.make(base.string()), 0);
            ASSERT_EQ(folder.put("scene.pov", "sphere { 0, 1 }"), 0);
            // The link leads to the folder's own parent. Removal has to unlink the name, since
            // following it would lead back into base.
            ASSERT_EQ(folder.link("lib", base.string()), 0);
            EXPECT_EQ(test::readBytes(fs::path(folder.path()) / "scene.pov"), "sphere { 0, 1 }");
            EXPECT_TRUE(fs::is_symlink(fs::path(folder.path()) / "lib"));
            EXPECT_EQ(renderFoldersIn(base.path()).size(), 1u);
            if (bySignal) {
                // Called directly in place of a signal. The owner is still in scope, so its
                // destructor afterwards meets a folder that is already gone.
                runCleanups();
                EXPECT_TRUE(renderFoldersIn(base.path()).empty());
            }
        }
        EXPECT_TRUE(renderFoldersIn(base.path()).empty());
    }
}

// The sweep removes the folders of ended runs of the user's, nothing of a
// run that lives, never through a link, never another folder.
TEST(RenderFolder, TheSweepRemovesOnlyTheFoldersOfEndedRuns) {
    test::TempFolder base;
    test::TempFolder elsewhere;
    test::writeBytes(elsewhere.path() / "keep.txt", "the user's");
    // An ended run's folder, with what an older program let POV-Ray leave.
    const fs::path ended = base.path() / (std::string(kRenderFolderPrefix) + "ended1");
    // Made by hand and not by RenderFolder, so no process holds a lock on it, as after a run that
    // ended. The nesting makes the sweep go down more than one level.
    fs::create_directories(ended / "deep" / "er");
    test::writeBytes(ended / "preview.pov-state", "state");
    test::writeBytes(ended / "deep" / "er" / "x", "x");
    fs::create_symlink(elsewhere.path(), ended / "lib");
    fs::create_symlink(elsewhere.path() / "keep.txt", ended / "deep" / "link");
    // A link that looks like a folder, and a file of that name.
    fs::create_symlink(elsewhere.path(), base.path() / (std::string(kRenderFolderPrefix) + "link"));
    test::writeBytes(base.path() / (std::string(kRenderFolderPrefix) + "file"), "f");
    test::writeBytes(base.path() / "other-folder-of-the-user", "o");
    // Stays in scope to the end of the test, so its lock is held during both sweeps.
    RenderFolder living;
    ASSERT_EQ(living.make(base.string()), 0);
    ASSERT_EQ(living.put("scene.pov", "x"), 0);

    // Of the four entries with the prefix only the ended folder counts; the living one, the link
    // and the file are passed over.
    EXPECT_EQ(removeEndedRenderFolders(base.string()), 1);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(fs::path(living.path()) / "scene.pov"));
    EXPECT_EQ(test::readBytes(elsewhere.path() / "keep.txt"), "the user's");
    EXPECT_TRUE(fs::is_symlink(base.path() / (std::string(kRenderFolderPrefix) + "link")));
    EXPECT_TRUE(fs::exists(base.path() / (std::string(kRenderFolderPrefix) + "file")));
    EXPECT_TRUE(fs::exists(base.path() / "other-folder-of-the-user"));
    // A base that does not exist is simply nothing to sweep, not an error.
    EXPECT_EQ(removeEndedRenderFolders((base.path() / "missing").string()), 0);
}

// A folder whose run was killed (its lock let go with the process) is
// swept; the same folder while its run lives is not.
TEST(RenderFolder, TheLockGoesWithTheRun) {
    test::TempFolder base;
    // The child tells through this pipe that its folder is made; without it the parent could sweep
    // before there was anything to find.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t run = ::fork();
    if (run == 0) {
        // Made after the fork, so the folder and its lock belong to the child alone.
        RenderFolder folder;
        const char told = folder.make(base.string()) == 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &told, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char told = 0;
    // The parent has closed its own write end, so if the child dies before it writes, this read
    // returns 0 and the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &told, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(told, 'y');
    EXPECT_EQ(removeEndedRenderFolders(base.string()), 0);
    EXPECT_EQ(renderFoldersIn(base.path()).size(), 1u);
    ::kill(run, SIGKILL);
    // SIGKILL runs no destructor and no cleanup, so the folder stays behind. The wait is needed
    // because kill returns before the process, and with it the lock, is surely gone.
    int status = 0;
    ::waitpid(run, &status, 0);
    EXPECT_EQ(removeEndedRenderFolders(base.string()), 1);
    EXPECT_TRUE(renderFoldersIn(base.path()).empty());
}

TEST(SceneFiles, PovrayIdentityFollowsTheProgramOnThePath) {
    test::TempFolder dir;
    fs::create_directory(dir.path() / "a");
    fs::create_directory(dir.path() / "b");
    test::writeBytes(dir.path() / "a" / "povray", "not executable");
    test::writeBytes(dir.path() / "b" / "povray", "#!/bin/sh\n");
    fs::permissions(dir.path() / "b" / "povray", fs::perms::owner_all);
    // The search has to pass a missing folder and then a povray that cannot be executed before it
    // reaches the one in b.
    const std::string path = (dir.path() / "none").string() + ":" + (dir.path() / "a").string() + ":" +
                             (dir.path() / "b").string();
    const std::string first = povrayIdentity(path.c_str());
    // Searching backwards from position 0 can match only at the start: the identity opens with the
    // full path and a space.
    EXPECT_EQ(first.rfind((dir.path() / "b" / "povray").string() + " ", 0), 0u) << first;
    EXPECT_EQ(povrayIdentity(path.c_str()), first);
    test::writeBytes(dir.path() / "b" / "povray", "#!/bin/sh\necho another version\n");
    EXPECT_NE(povrayIdentity(path.c_str()), first) << "another POV-Ray";
    EXPECT_EQ(povrayIdentity((dir.path() / "none").c_str()), "");
}

// ---- POV-Ray's output ----

constexpr const char* kBanner =
    "povray: cannot open the user configuration file /root/.povray/3.7/povray.conf: No such file or directory\n"
    "Persistence of Vision(tm) Ray Tracer Version 3.7.0.10.unofficial (g++ @\n"
    " x86_64-pc-linux-gnu)\n"
    "Information Output Options\n"
    "  All Streams to console..........On \n"
    "  Fatal Stream to console.........On \n"
    "  Warning Stream to console.......On \n"
    "==== [Parsing...] ==========================================================\n";

TEST(PovrayOutput, FirstProblemIsTheFirstErrorLineWithItsContinuation) {
    struct Case {
        const char* name;
        std::string output;
        std::string problem;
    };
    // The banner is in every case because its lines "cannot open the user configuration file" and
    // "Fatal Stream to console" look like problems and must not be taken for one. A line that
    // begins with a space continues the one before, and a later "Fatal error" does not replace the
    // first problem.
    const Case cases[] = {
        {"a clean render", std::string(kBanner) + "Rendered 10 of 10 pixels (100%)\rPOV-Ray finished\n", ""},
        {"a parse error",
         std::string(kBanner) +
             "File 'preview.pov' line 55: Parse Error: No matching } in 'sphere', box found instead\n"
             "Fatal error in parser: Cannot parse input.\nRender failed\n",
         "File 'preview.pov' line 55: Parse Error: No matching } in 'sphere', box found instead"},
        {"a wrapped message",
         std::string(kBanner) + "File 'preview.pov' line 3: Parse Error: Cannot open include file\n nosuch.inc.\n"
                                "Fatal error in parser: Cannot parse input.\n",
         "File 'preview.pov' line 3: Parse Error: Cannot open include file nosuch.inc."},
        {"another failure", std::string(kBanner) + "Fatal error: out of memory\n", "Fatal error: out of memory"},
    };
    for (const Case& c : cases) EXPECT_EQ(firstProblem(c.output), c.problem) << c.name;
}

TEST(PovrayOutput, LastProgressIsTheLatestRenderedCount) {
    EXPECT_FALSE(lastProgress(kBanner));
    // Progress lines end in carriage returns, and the text can stop in the middle of one. The cut
    // "Rende" is passed over and the 7168 line before it counts.
    const auto p = lastProgress("Rendered 1024 of 34560 pixels (2%)\rRendered 7168 of 34560 pixels (20%)\rRende");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (RenderProgress{true, 7168, 34560, 20}));
}

TEST(RenderSettings, RenderLargerThanShownAndKeepSquarePixels) {
    const RenderSettings settings;
    EXPECT_EQ(settings.shownWidth, 80);
    EXPECT_EQ(settings.shownHeight, 48);
    EXPECT_GE(settings.supersample, 2);
    // Multiplied crosswise, the two ratios are compared without rounding: 160 x 96 would pass, as
    // 160 * 48 and 96 * 80 are both 7680.
    EXPECT_EQ(settings.renderWidth() * settings.shownHeight, settings.renderHeight() * settings.shownWidth);
}

}  // namespace
}  // namespace halvorin
