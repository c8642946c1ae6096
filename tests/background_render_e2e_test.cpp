// The scene so far rendered in the background after each insert of the
// --preview run, end to end in tmux: F5 after a rest comes from the cache,
// the render ran at nice 19 on a copy (TEMP.POV untouched), a newer insert
// ends the older render, the render ends with the loop and with a signal,
// and the run without options starts none. A stand-in povray tells its
// start and nice value through a socket, then runs the real POV-Ray (or
// sleeps, for a render that never ends).
#include "support/preview_fixture.hpp"
#include "support/halvorin_run.hpp"

#include "support/processes.hpp"
#include "support/start_recorder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kFooter = "Press Escape to save and exit";

class BackgroundRun : public PreviewFixture {
protected:
    void SetUp() override {
        folder_.copyLibrary();
        fs::create_directories(folder_.path() / "cache");
        fs::create_directories(folder_.path() / "tmp");
    }

    // `then`: what the stand-in does after telling its start.
    void setPovray(const std::string& then) const {
        folder_.write("bin/povray", "#!/bin/sh\n" +
                                        starts_->sendCommand("start $$ $(cut -d' ' -f19 /proc/$$/stat)") + "\n" +
                                        then + "\n");
        fs::permissions(folder_.path() / "bin/povray", fs::perms::owner_all);
    }

    void start(std::vector<std::string> arguments = {"--preview"},
               const std::vector<std::pair<std::string, std::string>>& more = {}) {
        RunOptions options;
        options.arguments = std::move(arguments);
        options.prefix = {"/usr/bin/env", "PATH=" + (folder_.path() / "bin").string() + ":/usr/bin:/bin"};
        options.env = more;
        PreviewFixture::start(options);
        session_->waitForText(kFooter);
    }

    void insert() {
        session_->sendKeys({"Enter"});
        session_->waitFor("the insert's notice", [](const Screen& s) { return s.row(25).starts_with("Inserted "); });
    }

    // The n-th start the stand-in told (1 is the first): its process id and nice value.
    std::pair<int, int> startNumber(std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            std::vector<std::string> told;
            for (const std::string& line : starts_->lines()) {
                if (line.starts_with("start ")) told.push_back(line);
            }
            if (told.size() >= n) {
                std::istringstream words(told[n - 1].substr(6));
                int pid = 0;
                int nice = 0;
                words >> pid >> nice;
                return {pid, nice};
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "POV-Ray start " << n << " was never told";
                return {0, 0};
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    std::size_t startsTold() {
        std::size_t n = 0;
        for (const std::string& line : starts_->lines()) n += line.starts_with("start ");
        return n;
    }

    bool cacheHoldsAPicture() const {
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path() / "cache")) {
            if (entry.path().extension() == ".png") return true;
        }
        return false;
    }

    std::unique_ptr<StartRecorder> starts_ = std::make_unique<StartRecorder>(folder_.path() / "starts");
};

TEST_F(BackgroundRun, F5AfterARestComesFromTheCacheRenderedAtNice19OnACopy) {
    setPovray("exec /usr/bin/povray \"$@\"");
    start();
    insert();
    const std::string temp = folder_.read("TEMP.POV");
    const auto [pid, nice] = startNumber(1);
    EXPECT_EQ(nice, 19);
    ASSERT_TRUE(waitForEnd(pid));
    const auto deadline = std::chrono::steady_clock::now() + kRenderTimeout;
    while (!cacheHoldsAPicture() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(cacheHoldsAPicture()) << "the background render kept no picture";

    session_->sendKeys({"F5"});
    const Screen shown = session_->waitFor("F5's picture", [](const Screen& s) {
        return s.row(25).find("from the cache") != std::string::npos;
    }, kRenderTimeout);
    EXPECT_NE(shown.row(25).find("the scene so far"), std::string::npos) << shown.row(25);
    EXPECT_EQ(startsTold(), 1u) << "F5 started no POV-Ray of its own";
    EXPECT_EQ(folder_.read("TEMP.POV"), temp) << "TEMP.POV is only read";
    session_->sendText(" ");
    session_->waitFor("the catalogue again", [](const Screen& s) { return s.row(25).starts_with(kFooter); });
}

// A render that never ends: the next insert ends it and starts its own,
// Escape ends that one with the loop; keys are taken meanwhile.
TEST_F(BackgroundRun, ANewerInsertEndsTheOlderRenderAndEscapeEndsTheLast) {
    setPovray("exec sleep 600");
    start();
    insert();
    const int first = startNumber(1).first;
    session_->sendKeys({"Down"});
    insert();
    const int second = startNumber(2).first;
    EXPECT_TRUE(waitForEnd(first)) << "the older render lives on";
    EXPECT_TRUE(processInfo(second).has_value()) << "the newer render was ended too soon";
    EXPECT_EQ(startsTold(), 2u);

    session_->sendKeys({"Escape"});
    session_->waitForText("Save As what file name");
    EXPECT_TRUE(waitForEnd(second)) << "the background render outlives the catalogue";
}

TEST_F(BackgroundRun, ASignalThatEndsTheRunEndsTheRender) {
    setPovray("exec sleep 600");
    start();
    insert();
    const int pid = startNumber(1).first;
    ASSERT_EQ(::kill(session_->programPid(), SIGTERM), 0);
    session_->waitForExit();
    EXPECT_TRUE(waitForEnd(pid)) << "the background render outlives the run";
    for (const auto& entry : fs::directory_iterator(folder_.path() / "tmp")) {
        ADD_FAILURE() << entry.path() << " is left behind";
    }
}

// In pixels the object the highlight rests on is rendered in the background
// at the terminal's size; an insert ends that render for the scene so far,
// and the object's comes back once the scene's has ended: one at a time,
// the rested object after the scene so far. The stand-in tells which scene
// it was given (the scene so far holds the footer), fails the scene so far
// at once and sleeps on an object.
TEST_F(BackgroundRun, TheRestedObjectRendersAfterTheSceneSoFarOneAtATime) {
    fs::remove(folder_.path() / "PAGES.TXT");
    folder_.templates();
    folder_.catalogue({{"Apple", "A.DEF"}, {"Pear", "P.DEF"}});
    // One line for each start, its kind last, told before anything can end it.
    folder_.write("bin/povray",
                  "#!/bin/sh\nfor a; do case \"$a\" in +I*) scene=\"${a#+I}\";; esac; done\n"
                  "kind=object; grep -q FOOTER \"$scene\" && kind=scene\n" +
                      starts_->sendCommand("start $$ $(cut -d' ' -f19 /proc/$$/stat) $kind") +
                      "\n[ $kind = scene ] && exit 1\nexec sleep 600\n");
    fs::permissions(folder_.path() / "bin/povray", fs::perms::owner_all);
    start({"--preview"}, {{"HALVORIN_GRAPHICS", "sixel"}});
    const auto [object, nice] = startNumber(1);
    EXPECT_EQ(nice, 19);
    insert();
    const int scene = startNumber(2).first;
    EXPECT_TRUE(waitForEnd(object)) << "the rested object's render goes on beside the scene's";
    const int again = startNumber(3).first;
    EXPECT_TRUE(waitForEnd(scene));
    std::vector<std::string> kinds;
    for (const std::string& line : starts_->lines()) kinds.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(kinds, (std::vector<std::string>{"object", "scene", "object"}));
    EXPECT_NE(again, object);
    session_->sendKeys({"Escape"});
    session_->waitForText("Save As what file name");
    EXPECT_TRUE(waitForEnd(again)) << "the background render outlives the catalogue";
}

// The run without options renders nothing after an insert.
TEST_F(BackgroundRun, TheRunWithoutOptionsStartsNoRender) {
    setPovray("exec /usr/bin/povray \"$@\"");
    start({});
    session_->sendKeys({"Enter", "Down", "Enter", "Escape"});
    session_->waitForText("Save As what file name");
    session_->sendText("made.pov");
    session_->sendKeys({"Enter"});
    session_->waitForExit(20s);
    EXPECT_EQ(startsTold(), 0u);
}

}  // namespace
}  // namespace halvorin::e2e
