// A render's files: the folder its temporary folder goes into whatever
// TMPDIR holds, the picture read back only when it is the picture asked
// for, the POV-Ray a render starts; and
// POV-Ray's output (the progress and the first problem).
#include "preview/povray_render.hpp"
#include "preview/render_files.hpp"
#include "preview/scene_files.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

TEST(RenderFolderBase, TmpdirOnlyWhenItIsAnAbsoluteFolder) {
    test::TempFolder dir;
    test::writeBytes(dir.path() / "file", "x");
    struct Case {
        const char* name;
        std::string tmpdir;
        std::string base;
    };
    const Case cases[] = {
        {"a folder", dir.string(), dir.string()},
        {"empty", "", "/tmp"},
        {"relative", "tmp", "/tmp"},
        {"missing", (dir.path() / "missing").string(), "/tmp"},
        {"a file", (dir.path() / "file").string(), "/tmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(renderFolderBase(c.tmpdir.c_str()), c.base) << c.name;
    EXPECT_EQ(renderFolderBase(nullptr), "/tmp");
}

std::string ppm(int width, int height, std::size_t samples) {
    return "P6\n# Software: POV-Ray\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(samples, '\x40');
}

TEST(RenderedPicture, OnlyTheRegularFileOfThePictureAskedForIsRead) {
    test::TempFolder dir;
    const fs::path picture = dir.path() / "preview.ppm";
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string problem;  // empty: the picture is read
    };
    const Case cases[] = {
        {"the picture", [&] { test::writeBytes(picture, ppm(4, 2, 24)); }, ""},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(picture.c_str(), 0600), 0); }, "POV-Ray's picture is not a regular file"},
        {"a link to a picture", [&] {
             test::writeBytes(dir.path() / "real.ppm", ppm(4, 2, 24));
             fs::create_symlink(dir.path() / "real.ppm", picture);
         }, "POV-Ray's picture is not a regular file"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", picture); }, "POV-Ray's picture is not a regular file"},
        {"40 GB, sparse", [&] {
             const int fd = ::open(picture.c_str(), O_WRONLY | O_CREAT, 0600);
             ASSERT_EQ(::ftruncate(fd, off_t{40} << 30), 0);
             ::close(fd);
         }, "POV-Ray's picture is too large for 4 x 2 pixels"},
        {"another size", [&] { test::writeBytes(picture, ppm(2, 4, 24)); }, "POV-Ray's picture is 2 x 4 pixels, not 4 x 2"},
        {"cut short", [&] { test::writeBytes(picture, ppm(4, 2, 23)); }, "POV-Ray's picture is not as long as its header says"},
        {"longer than its header says", [&] { test::writeBytes(picture, ppm(4, 2, 25)); },
         "POV-Ray's picture is not as long as its header says"},
        {"not a PPM", [&] { test::writeBytes(picture, "GIF89a"); }, "POV-Ray's picture is not a PPM picture"},
    };
    for (const Case& c : cases) {
        c.plant();
        const RenderedPicture read = readRenderedPicture(picture.string(), 4, 2);
        EXPECT_EQ(read.problem, c.problem) << c.name;
        EXPECT_EQ(read.picture.has_value(), c.problem.empty()) << c.name;
        EXPECT_FALSE(read.missing) << c.name;
        fs::remove(picture);
    }
    const RenderedPicture none = readRenderedPicture(picture.string(), 4, 2);
    EXPECT_TRUE(none.missing);
    EXPECT_FALSE(none.picture);
}

TEST(SceneFiles, PovrayIdentityFollowsTheProgramOnThePath) {
    test::TempFolder dir;
    fs::create_directory(dir.path() / "a");
    fs::create_directory(dir.path() / "b");
    test::writeBytes(dir.path() / "a" / "povray", "not executable");
    test::writeBytes(dir.path() / "b" / "povray", "#!/bin/sh\n");
    fs::permissions(dir.path() / "b" / "povray", fs::perms::owner_all);
    const std::string path = (dir.path() / "none").string() + ":" + (dir.path() / "a").string() + ":" +
                             (dir.path() / "b").string();
    const std::string first = povrayIdentity(path.c_str());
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
    const auto p = lastProgress("Rendered 1024 of 34560 pixels (2%)\rRendered 7168 of 34560 pixels (20%)\rRende");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (RenderProgress{true, 7168, 34560, 20}));
}

TEST(RenderSettings, RenderLargerThanShownAndKeepSquarePixels) {
    const RenderSettings settings;
    EXPECT_EQ(settings.shownWidth, 80);
    EXPECT_EQ(settings.shownHeight, 48);
    EXPECT_GE(settings.supersample, 2);
    EXPECT_EQ(settings.renderWidth() * settings.shownHeight, settings.renderHeight() * settings.shownWidth);
}

}  // namespace
}  // namespace halvorin
