// A render is done when its picture is: once POV-Ray's standard output has
// brought the whole picture, it is taken and POV-Ray's whole group is ended,
// without waiting for POV-Ray's own way out. Stand-ins for povray (shell
// scripts first on the PATH) send the picture and then idle with a child of
// their own, ending at last with a status that tells whether the render
// waited for them.
#include "preview/povray_render.hpp"
#include "support/processes.hpp"
#include "support/start_recorder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

class WholePictureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void SetUp() override {
        char pattern[] = "/tmp/halvorin-whole-picture-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "/usr/bin:/bin";
        ::setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override {
        told_.reset();
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A povray that tells its own id (it is confined, and may write no file),
    // starts a child that idles for `idle` seconds and tells its id, runs
    // `body` (its standard output is the picture), waits for the child and
    // ends with status 7.
    void writePovray(const std::string& body, const char* idle) {
        const fs::path script = dir_ / "povray";
        told_ = std::make_unique<e2e::StartRecorder>(dir_ / ("told-" + std::to_string(++scripts_)));
        std::ofstream(script) << "#!/bin/sh\n"
                              << told_->sendCommand("povray $$") << "\n"
                              << "sleep " << idle << " &\n"
                              << told_->sendCommand("sleeper $!") << "\n"
                              << "W=320 H=192\n"
                              << "header() { printf 'P6\\n# made by a stand-in\\n%d %d\\n255\\n' $1 $2; }\n"
                              << "samples() { head -c $1 /dev/zero | tr '\\0' '\\200'; }\n"
                              << "all() { printf 'Rendered 61440 of 61440 pixels (100%%)\\n' >&2; }\n"
                              << body << "\n"
                              << "wait\nexit 7\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    int pidIn(const std::string& name) const { return told_->numberFor(name); }

    RenderOutcome render() {
        PovrayRender job("// a scene\n", RenderSettings{}, "");
        return job.runToEnd();
    }

    fs::path dir_;
    std::string oldPath_;
    std::unique_ptr<e2e::StartRecorder> told_;
    int scripts_ = 0;
};

TEST_F(WholePictureTest, AWholePictureIsTakenAndPovraysGroupEnded) {
    const struct {
        const char* what;
        const char* body;
    } cases[] = {
        {"the pixels reported, then the picture", "all; header $W $H; samples 184320"},
        {"the picture without the pixels reported", "header $W $H; samples 184320"},
        {"the picture sent in two parts", "all; header $W $H; samples 92160; sleep 0.2; samples 92160"},
    };
    for (const auto& c : cases) {
        // Idling long: a render that waited for it would end in a failure.
        writePovray(c.body, "60");
        const RenderOutcome outcome = render();
        ASSERT_EQ(outcome.kind, RenderOutcome::Kind::Picture) << c.what << ": " << outcome.message;
        ASSERT_EQ(outcome.picture.width, RenderSettings{}.shownWidth);
        EXPECT_EQ(outcome.picture.at(40, 24), (Rgb{128, 128, 128})) << c.what;
        const int povray = pidIn("povray");
        const int sleeper = pidIn("sleeper");
        ASSERT_GT(povray, 0);
        ASSERT_GT(sleeper, 0);
        EXPECT_TRUE(e2e::waitForEnd(sleeper)) << c.what << ": the idling child " << sleeper << " lives on";
        EXPECT_TRUE(e2e::livingMembers(povray).empty()) << c.what;
    }
}

// With a picture of another size, or one cut short, the render waits for
// POV-Ray's end and its status tells.
TEST_F(WholePictureTest, WhatIsNotTheWholePictureWaitsForPovraysEnd) {
    const struct {
        const char* what;
        const char* body;
    } cases[] = {
        {"a picture of another size", "all; header 80 48; samples 11520"},
        {"a picture cut short", "all; header $W $H; samples 184319"},
    };
    for (const auto& c : cases) {
        writePovray(c.body, "0.3");
        const RenderOutcome outcome = render();
        EXPECT_EQ(outcome.kind, RenderOutcome::Kind::Failed) << c.what;
        EXPECT_EQ(outcome.message, "POV-Ray ended with status 7") << c.what;
    }
}

// More than any picture of the size asked for ends the render at once, with
// POV-Ray's whole group: a standard output without end never fills memory.
TEST_F(WholePictureTest, MoreThanThePictureCanBeEndsTheRender) {
    writePovray("all; header $W $H; exec cat /dev/zero", "60");
    const RenderOutcome outcome = render();
    EXPECT_EQ(outcome.kind, RenderOutcome::Kind::Failed);
    EXPECT_EQ(outcome.message, "POV-Ray's picture is too large for 320 x 192 pixels");
    EXPECT_TRUE(e2e::waitForEnd(pidIn("sleeper"))) << "the idling child lives on";
}

}  // namespace
}  // namespace halvorin
