// POV-Ray as an untrusted child, end to end: whatever it, or a process it
// starts, does with its output, its children or the terminal, a preview
// returns, nothing it started outlives the render or the run, no zombie is
// left, and the program's terminal modes hold. A stand-in named povray,
// first on the PATH, does the hostile part and then runs the real POV-Ray
// (or sleeps, for the cases that end a render under way).
#include "support/preview_fixture.hpp"
#include "support/halvorin_run.hpp"
#include "support/processes.hpp"
#include "support/start_recorder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <termios.h>
#include <unistd.h>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSphere = 21;  // "Sphere" in the shipped catalogue

bool gone(int pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }


// The shipped library, --preview, and bin/povray holding `script`, in which
// `tell NAME PID` sends a process id to the test (it may write no file of
// the test's). The stand-in's own process id comes as `leader`.
struct StandInRun {
    WorkFolder folder;
    StartRecorder told{folder.path() / "told"};
    std::unique_ptr<TmuxSession> session;

    explicit StandInRun(const std::string& script, std::vector<std::pair<std::string, std::string>> env = {}) {
        folder.copyLibrary();
        const std::string f = folder.path().string();
        folder.write("bin/povray", "#!/bin/sh\ntell() { " + told.sendCommand("\"$1\" \"$2\"") +
                                       "; }\ntell leader $$\n" + script + "\n");
        fs::permissions(folder.path() / "bin/povray", fs::perms::owner_all);
        folder.write("tmp/.keep", "");
        RunOptions options;
        options.arguments = {"--preview"};
        options.prefix = {"/usr/bin/env", "PATH=" + f + "/bin:/usr/bin:/bin"};
        options.env = ownPreviewFolders(folder);
        options.env.emplace_back("COLORTERM", "");
        for (auto& variable : env) options.env.push_back(std::move(variable));
        session = startHalvorin(folder, options);
        passIntroduction(*session);
        highlightFrom(*session, 1, kSphere);
        session->waitForText("Press Escape to save and exit");
    }

    int pidIn(const std::string& name) { return told.numberFor(name); }

    // The children of the program that have ended and were not waited for.
    std::vector<int> zombies() {
        std::vector<int> found;
        const int program = session->programPid();
        for (const ProcessInfo& p : allProcesses()) {
            if (p.ppid == program && p.state == 'Z') found.push_back(p.pid);
        }
        return found;
    }

    void expectRawModes() {
        const std::string tty = terminalOf(session->programPid());
        const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << tty;
        termios modes{};
        ASSERT_EQ(::tcgetattr(fd, &modes), 0);
        ::close(fd);
        EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u) << "the program's raw modes on " << tty;
    }

    // Whether the program's terminal is in its raw modes now.
    bool rawModes() {
        const int fd = ::open(terminalOf(session->programPid()).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        termios modes{};
        const bool read = ::tcgetattr(fd, &modes) == 0;
        ::close(fd);
        return read && (modes.c_lflag & (ICANON | ECHO)) == 0;
    }
};

#if HALVORIN_RENDER_TESTS

// A render whose POV-Ray does something hostile on the way and then renders
// the object: the picture comes, the program waited for everything the
// stand-in started, and keys still come one by one.
TEST(RenderChild, HostileDescendantsNeitherHoldUpNorOutliveThePreview) {
    struct Case {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        {"a descendant keeps the output open",
         "sleep 300 &\ntell descendant $!\n"},
        {"orphans that end at once",
         "(true &)\n(true &)\n(sleep 300 & tell descendant $!)\n"},
        {"the modes of the controlling terminal changed",
         "sleep 300 &\ntell descendant $!\nstty -F /dev/tty -echo icanon 2>/dev/null\n"},
        // The program's terminal by its path: confined, the stand-in may open it
        // but neither write to it nor change its modes.
        {"a descendant that asks for a session of its own",
         "perl -e 'use POSIX; POSIX::setsid(); exec qw(sleep 300)' &\ntell descendant $!\n"},
        {"a daemon: a grandchild that asks for a session of its own",
         "(perl -e 'use POSIX; POSIX::setsid(); exec qw(sleep 300)' & tell descendant $!)\n"},
        {"a descendant that asks for a process group of its own",
         "perl -e 'setpgrp(0, 0); exec qw(sleep 300)' &\ntell descendant $!\n"},
        {"the modes of the program's terminal changed through its path",
         "sleep 300 &\ntell descendant $!\nstty -F /proc/$PPID/fd/0 echo icanon 2>/dev/null\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInRun run(std::string(c.script) + "exec " + realPovray() + " \"$@\"");
        run.session->sendKeys({"F2"});
        run.session->waitFor("the picture", [](const Screen& s) {
            return s.row(25).find("rendered in") != std::string::npos;
        }, kRenderTimeout);
        EXPECT_TRUE(gone(run.pidIn("descendant"))) << "the descendant outlived the render";
        EXPECT_TRUE(gone(run.pidIn("leader")));
        EXPECT_TRUE(run.zombies().empty()) << "zombies left: " << run.zombies().size();
        run.expectRawModes();
        // A key that is not Enter is taken at once.
        run.session->sendText(" ");
        run.session->waitForText("Press Escape to save and exit");
        run.session->sendKeys({"Down"});
        run.session->waitFor("the highlight moved", [&](const Screen& s) {
            return pcBackground(s.at(16, 2)) == 3 || s.contains("Press Escape");
        });
    }
}

#endif  // HALVORIN_RENDER_TESTS

// The same for the render of the scene so far that an insert starts in the
// background: once that POV-Ray has ended, the program's modes are back.
TEST(RenderChild, WithoutLandlockTheModesAreSetAgainAfterABackgroundRender) {
    StandInRun run("for fd in 0 1 2; do stty -F /proc/$PPID/fd/$fd echo icanon 2>/dev/null; done\nexit 3",
                   {{"HALVORIN_NO_LANDLOCK", "1"}});
    run.session->sendKeys({"Enter"});
    const int leader = run.pidIn("leader");
    ASSERT_GT(leader, 0) << "no background render started";
    run.session->waitFor("the program's raw modes again", [&](const Screen&) {
        return gone(leader) && run.rawModes();
    }, 30s);
}

// Unconfined (no Landlock), POV-Ray may change the modes of the program's
// terminal through its path; the program sets its own again after the
// render, so the next key is taken at once and does its work.
TEST(RenderChild, WithoutLandlockTheModesAreSetAgainAfterTheRender) {
    StandInRun run("for fd in 0 1 2; do stty -F /proc/$PPID/fd/$fd echo icanon 2>/dev/null; done\nexit 3",
                   {{"HALVORIN_NO_LANDLOCK", "1"}});
    run.session->sendKeys({"F2"});
    run.session->waitFor("the render's end", [](const Screen& s) {
        return s.row(25).find("POV-Ray ended with status 3") != std::string::npos;
    }, kRenderTimeout);
    run.expectRawModes();
    run.session->sendKeys({"Down"});
    run.session->waitFor("the key taken", [](const Screen& s) {
        return s.row(25).find("POV-Ray ended") == std::string::npos;
    });
}

// Escape, SIGTERM and SIGHUP while the stand-in and processes it started
// sleep, one of them asking for a session of its own and one for a process
// group of its own (which the filter refuses, so that they stay in the
// render's group): all are ended with the render, and nothing is left
// behind.
TEST(RenderChild, EscapeAndEndingSignalsEndTheWholeGroup) {
    struct Case {
        const char* what;
        int signal;  // 0: Escape
        int status;
    };
    for (const Case c : {Case{"Escape", 0, -1}, Case{"SIGTERM", SIGTERM, 128 + SIGTERM},
                         Case{"SIGHUP", SIGHUP, 128 + SIGHUP}}) {
        SCOPED_TRACE(c.what);
        StandInRun run("sleep 300 &\ntell descendant $!\n"
                       "perl -e 'use POSIX; POSIX::setsid(); exec qw(sleep 300)' &\ntell session $!\n"
                       "perl -e 'setpgrp(0, 0); exec qw(sleep 300)' &\ntell group $!\nexec sleep 300");
        run.session->sendKeys({"F2"});
        const int leader = run.pidIn("leader");
        const int descendant = run.pidIn("descendant");
        const int ownSession = run.pidIn("session");
        const int ownGroup = run.pidIn("group");
        if (c.signal == 0) {
            run.session->sendKeys({"Escape"});
            run.session->waitForText("Render cancelled");
            EXPECT_TRUE(run.zombies().empty());
        } else {
            ::kill(run.session->programPid(), c.signal);
            EXPECT_EQ(run.session->waitForExit(), c.status);
        }
        EXPECT_TRUE(waitForEnd(leader));
        EXPECT_TRUE(gone(descendant)) << "the descendant outlived " << c.what;
        EXPECT_TRUE(gone(ownSession)) << "the one that asked for a session of its own outlived " << c.what;
        EXPECT_TRUE(gone(ownGroup)) << "the one that asked for a group of its own outlived " << c.what;
        for (const auto& entry : fs::directory_iterator(run.folder.path() / "tmp")) {
            EXPECT_EQ(entry.path().filename(), ".keep") << "left behind: " << entry.path();
        }
    }
}

// SIGKILL leaves the program no handler: POV-Ray is tied to its death, and
// the render folder it leaves goes with the next --preview run's start.
TEST(RenderChild, SigkillOfTheProgramEndsPovray) {
    StandInRun run("exec sleep 300");
    run.session->sendKeys({"F2"});
    const int leader = run.pidIn("leader");
    ::kill(run.session->programPid(), SIGKILL);
    EXPECT_EQ(run.session->waitForExit(), 128 + SIGKILL);
    EXPECT_TRUE(waitForEnd(leader)) << "POV-Ray runs on after the program's SIGKILL";
    // Nothing could remove its render folder: the next --preview run does,
    // at its start.
    const fs::path tmp = run.folder.path() / "tmp";
    const auto renderFolders = [&] {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(tmp)) n += entry.path().filename().string().starts_with("halvorin-preview-");
        return n;
    };
    EXPECT_EQ(renderFolders(), 1);
    RunOptions options;
    options.arguments = {"--preview"};
    options.env = {{"XDG_CACHE_HOME", (run.folder.path() / "cache").string()}, {"TMPDIR", tmp.string()}};
    const auto next = startHalvorin(run.folder, options);
    passIntroduction(*next);
    EXPECT_EQ(renderFolders(), 0) << "the killed run's render folder is still there";
}

}  // namespace
}  // namespace halvorin::e2e
