// Previews in the terminal's pixels end to end: the question about pictures
// is asked only by the runs with --preview or --view (tmux, which shows no
// sixel, gets half-blocks), and in a real xterm under Xvfb the sixel picture
// is there at pixel resolution and gone cell for cell after the return,
// while a plain xterm gets half-blocks; F2 draws in pixels too, and a
// kitty picture goes with a signal that ends the run. Screenshots are read
// with xwd.
#include "support/halvorin_run.hpp"
#include "support/processes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kUpperHalf = "\u2580";
constexpr const char* kPixelQuestion = "\x1b_Gi=31";
constexpr const char* kAttributesQuestion = "\x1b[c";
// Rows 1 to 24 of the xterm's 6 x 13 cells, with no border: 480 x 312.
constexpr int kAreaWidth = 480;
constexpr int kAreaHeight = 312;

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

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        if (::access((fs::path(folders.substr(at, end - at)) / name).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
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

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::array<int, 3>> rgb;
    std::array<int, 3> at(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
    bool operator==(const Pixels&) const = default;
};

// A child process of the test, ended (SIGTERM, then waited for) when it goes.
// Everything it needs is made before the fork, so the child only calls what
// is safe after one; its standard error goes to `errorLog` (or nowhere), so
// that a child that ended at once can say why.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd = -1,
          const std::string& errorLog = "/dev/null") {
        std::vector<std::string> environment = env;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('=') + 1);
            const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
                return std::string_view(mine).starts_with(name);
            });
            if (!replaced) environment.emplace_back(entry);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const int log = ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ != 0) {
            ::close(null);
            ::close(log);
            return;
        }
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(log < 0 ? null : log, 2);
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepFd) ::close(fd);
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running() const {
        if (pid_ <= 0 || ended_) return false;
        if (::waitpid(pid_, &status_, WNOHANG) == 0) return true;
        ended_ = true;
        return false;
    }
    // How it ended, once running() has said it did.
    std::string ending() const {
        if (!ended_) return "still running";
        if (WIFEXITED(status_)) return "exited with status " + std::to_string(WEXITSTATUS(status_));
        if (WIFSIGNALED(status_)) return "killed by signal " + std::to_string(WTERMSIG(status_));
        return "ended";
    }

private:
    pid_t pid_ = -1;
    mutable bool ended_ = false;
    mutable int status_ = 0;
};

// Rows 1 to 24 of two screenshots are the same pixel for pixel.
bool sameWindow(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height < kAreaHeight || b.height < kAreaHeight) return false;
    return std::equal(a.rgb.begin(), a.rgb.begin() + a.width * kAreaHeight, b.rgb.begin());
}

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 65536> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

// A binary PPM (P6, maxval 255) as xwdtopnm writes it.
std::optional<Pixels> readPpm(const std::string& bytes) {
    int width = 0;
    int height = 0;
    int maxval = 0;
    int consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 || maxval != 255) {
        return std::nullopt;
    }
    const auto start = static_cast<std::size_t>(consumed) + 1;
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bytes.size() < start + 3 * count) return std::nullopt;
    Pixels p{width, height, {}};
    p.rgb.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + start + 3 * i);
        p.rgb.push_back({b[0], b[1], b[2]});
    }
    return p;
}

bool near(const std::array<int, 3>& colour, int r, int g, int b, int tolerance) {
    return std::abs(colour[0] - r) <= tolerance && std::abs(colour[1] - g) <= tolerance &&
           std::abs(colour[2] - b) <= tolerance;
}
bool orange(const std::array<int, 3>& c) { return near(c, 255, 128, 0, 12); }
bool azure(const std::array<int, 3>& c) { return near(c, 0, 128, 255, 12); }


// The share of rows 1 to 24 in the checks' two colours, and the median
// number of changes between them along a pixel row.
struct Checks {
    double share = 0;
    int changes = 0;
};

Checks checksIn(const Pixels& shot) {
    if (shot.width < kAreaWidth || shot.height < kAreaHeight) return {};
    long inColour = 0;
    std::vector<int> changes;
    for (int y = 0; y < kAreaHeight; ++y) {
        int n = 0;
        int last = 0;
        for (int x = 0; x < kAreaWidth; ++x) {
            const auto c = shot.at(x, y);
            const int kind = orange(c) ? 1 : azure(c) ? 2 : 0;
            inColour += kind != 0;
            if (kind != 0 && last != 0 && kind != last) ++n;
            if (kind != 0) last = kind;
        }
        changes.push_back(n);
    }
    std::sort(changes.begin(), changes.end());
    return {static_cast<double>(inColour) / (kAreaWidth * kAreaHeight), changes[changes.size() / 2]};
}

// Polls until `found` gives a value, failing the test after `timeout`.
template <typename F>
auto pollUntil(const std::string& what, F found, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto value = found()) return *value;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "waited in vain for " << what;
            throw std::runtime_error("timeout: " + what);
        }
        std::this_thread::sleep_for(100ms);
    }
}

// An X server of its own and an xterm of 80 x 25 cells of the 6 x 13 font
// in it, running the program; keys through XTEST, screenshots through xwd.
class XtermRun {
public:
    static std::optional<std::string> missingTool() {
        for (const char* tool : {"Xvfb", "xterm", "xdotool", "xwd", "xwdtopnm"}) {
            if (!onPath(tool)) return std::string(tool) + " is not installed (tools/test-all installs it)";
        }
        return std::nullopt;
    }

    XtermRun(const WorkFolder& folder, bool vt340, const std::vector<std::string>& arguments) : folder_(folder) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                                 "640x400x24", "-nolisten", "tcp", "-noreset"},
                        std::vector<std::string>{}, fds[1], (folder.path() / "xvfb.log").string());
        ::close(fds[1]);
        std::string number;
        for (char c; ::read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
        ::close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb told no display: " + folder.read("xvfb.log"));
        display_ = ":" + number;
        // The server tells its number before a client can always reach it: an
        // xterm started at once found no display now and then on a loaded
        // machine. So a client must get through first; -noreset keeps the
        // server from starting afresh when that client leaves, which would
        // refuse the xterm that comes next.
        pollUntil("the X server " + display_, [&]() -> std::optional<bool> {
            if (!server_->running()) {
                ADD_FAILURE() << "Xvfb " << server_->ending() << "; it said: " << folder.read("xvfb.log");
                throw std::runtime_error("Xvfb ended");
            }
            if (std::system(("DISPLAY=" + display_ + " xdotool getdisplaygeometry >/dev/null 2>&1").c_str()) == 0) {
                return true;
            }
            return std::nullopt;
        }, 30s);

        std::string command = "cd '" + folder.path().string() + "' && " HALVORIN_BINARY;
        for (const std::string& a : arguments) command += " " + a;
        command += "; echo $? > halvorin.status";
        std::vector<std::string> argv{"xterm"};
        if (vt340) argv.insert(argv.end(), {"-ti", "vt340"});
        argv.insert(argv.end(), {"-b", "0", "-fn", "6x13", "-geometry", "80x25+0+0", "-title", "halvorin-pixels",
                                 "-xrm", "XTerm*cursorBlink: false", "-e", "sh", "-c", command});
        const char* path = std::getenv("PATH");
        const std::string xtermLog = (folder.path() / "xterm.log").string();
        terminal_.emplace(argv, std::vector<std::string>{"DISPLAY=" + display_, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                                        "XDG_CACHE_HOME=" + (folder.path() / "cache").string(),
                                                        "PATH=" + std::string(path ? path : "/usr/bin:/bin")},
                          -1, xtermLog);
        window_ = pollUntil("the xterm's window", [&]() -> std::optional<std::string> {
            if (!terminal_->running()) {
                ADD_FAILURE() << "xterm " << terminal_->ending() << " before its window was found; it said: "
                              << folder.read("xterm.log") << "; the program's status: "
                              << (folder.exists("halvorin.status") ? folder.read("halvorin.status") : "none");
                throw std::runtime_error("xterm ended");
            }
            std::string id = x("xdotool search --name halvorin-pixels");
            if (const auto end = id.find('\n'); end != std::string::npos) id.resize(end);
            if (id.empty()) return std::nullopt;
            return id;
        }, 30s);
    }

    // The whole window as it is shown; nothing (0 x 0) once it is gone.
    Pixels shot() const {
        if (auto p = readPpm(x("xwd -silent -nobdrs -id " + window_ + " | xwdtopnm 2>/dev/null"))) return *p;
        return {};
    }
    void key(const std::string& name) const { x("xdotool windowfocus --sync " + window_ + " key " + name); }

    template <typename F>
    auto until(const std::string& what, F found, std::chrono::milliseconds timeout) const {
        return pollUntil(what, found, timeout);
    }

    // Splash, introduction, then the catalogue: keys until TEMP.POV is made;
    // then Enter, whose insert in TEMP.POV shows the highlight loop at work
    // and so the catalogue drawn; then the screen once it stays as it is.
    Pixels reachCatalogue() const {
        until("the catalogue", [&]() -> std::optional<bool> {
            if (folder_.exists("TEMP.POV")) return true;
            key("space");
            return std::nullopt;
        }, 60s);
        key("Return");
        until("the insert", [&]() -> std::optional<bool> {
            if (folder_.read("TEMP.POV").find(kNothing) != std::string::npos) return true;
            return std::nullopt;
        }, 30s);
        Pixels before = shot();
        return until("the catalogue drawn whole", [&]() -> std::optional<Pixels> {
            Pixels now = shot();
            if (now == before) return now;
            before = std::move(now);
            return std::nullopt;
        }, 30s);
    }

private:
    std::string x(const std::string& command) const { return commandOutput("DISPLAY=" + display_ + " " + command); }

    const WorkFolder& folder_;
    std::optional<Child> server_;
    std::string display_;
    std::optional<Child> terminal_;
    std::string window_;
};

// xterm -ti vt340 speaks sixel: F5 shows the checks in the terminal's own
// pixels (3-pixel checks, finer than any cell), and any key brings back the
// catalogue exactly as it was, every sixel pixel gone.
TEST(XtermPixels, SixelPictureIsThereInPixelsAndGoesWithTheReturn) {
    if (const auto missing = XtermRun::missingTool()) GTEST_SKIP() << *missing;
    WorkFolder folder;
    checkedFolder(folder);
    XtermRun run(folder, true, {"--preview"});
    const Pixels catalogue = run.reachCatalogue();
    ASSERT_EQ(catalogue.width, kAreaWidth);
    ASSERT_EQ(catalogue.height, 325);
    EXPECT_LT(checksIn(catalogue).share, 0.01);

    run.key("F5");
    const Checks shown = run.until("the checks in pixels", [&]() -> std::optional<Checks> {
        const Checks c = checksIn(run.shot());
        if (c.share > 0.9) return c;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_GT(shown.changes, 120) << "a pixel row changes colour about every 3 pixels, not once a cell";

    run.key("space");
    const Pixels back = run.until("the catalogue again", [&]() -> std::optional<Pixels> {
        Pixels now = run.shot();
        if (sameWindow(now, catalogue)) return now;
        return std::nullopt;
    }, 30s);
    EXPECT_EQ(checksIn(back).share, 0.0);
}

// The cells of rows 1 to 24 (6 x 13 pixels each) in which some pixel row
// changes colour: none in half-blocks, where each half cell is one colour.
int cellsFinerThanHalfBlocks(const Pixels& shot) {
    if (shot.width < kAreaWidth || shot.height < kAreaHeight) return 0;
    int cells = 0;
    for (int row = 0; row < kAreaHeight / 13; ++row) {
        for (int column = 0; column < kAreaWidth / 6; ++column) {
            bool finer = false;
            for (int y = row * 13; y < row * 13 + 13 && !finer; ++y) {
                for (int x = column * 6 + 1; x < column * 6 + 6 && !finer; ++x) {
                    finer = !near(shot.at(x, y), shot.at(column * 6, y)[0], shot.at(column * 6, y)[1],
                                  shot.at(column * 6, y)[2], 8);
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
    if (const auto missing = XtermRun::missingTool()) GTEST_SKIP() << *missing;
    WorkFolder folder;
    checkedFolder(folder);
    XtermRun run(folder, true, {"--preview"});
    const Pixels catalogue = run.reachCatalogue();

    run.key("F2");
    const int shown = run.until("the stage in pixels", [&]() -> std::optional<int> {
        Pixels now = run.shot();
        if (sameWindow(now, catalogue)) return std::nullopt;
        const int finer = cellsFinerThanHalfBlocks(now);
        // Drawn whole: the stage covers rows 1 to 24, the catalogue's cells
        // gone nearly everywhere.
        long changed = 0;
        for (int y = 0; y < kAreaHeight; ++y) {
            for (int x = 0; x < kAreaWidth; ++x) changed += now.at(x, y) != catalogue.at(x, y);
        }
        if (changed > kAreaWidth * kAreaHeight * 8 / 10 && finer > 150) return finer;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_GT(shown, 150) << "pixel detail inside cells";

    run.key("space");
    run.until("the catalogue again", [&]() -> std::optional<bool> {
        if (sameWindow(run.shot(), catalogue)) return true;
        return std::nullopt;
    }, 30s);
}

// --view in xterm -ti vt340 draws the scene in sixel pixels too.
TEST(XtermPixels, ViewDrawsTheSceneInSixelPixels) {
    if (const auto missing = XtermRun::missingTool()) GTEST_SKIP() << *missing;
    WorkFolder folder;
    folder.write("checks.pov", kCheckedHeader);
    XtermRun run(folder, true, {"--view", "checks.pov"});
    const Checks shown = run.until("the checks in pixels", [&]() -> std::optional<Checks> {
        const Checks c = checksIn(run.shot());
        if (c.share > 0.9) return c;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_GT(shown.changes, 120);
}

// A plain xterm answers without sixel: the same F5 is half-block cells,
// each half cell of one colour, the checks mixed to grey; the return
// restores the catalogue exactly.
TEST(XtermPixels, PlainXtermGetsHalfBlocks) {
    if (const auto missing = XtermRun::missingTool()) GTEST_SKIP() << *missing;
    WorkFolder folder;
    checkedFolder(folder);
    XtermRun run(folder, false, {"--preview"});
    const Pixels catalogue = run.reachCatalogue();
    run.key("F5");
    const Pixels shot = run.until("the picture in grey half-blocks", [&]() -> std::optional<Pixels> {
        Pixels now = run.shot();
        long grey = 0;
        for (int y = 0; y < kAreaHeight; ++y) {
            for (int x = 0; x < kAreaWidth && now.height >= kAreaHeight; ++x) {
                grey += near(now.at(x, y), 128, 128, 128, 40);
            }
        }
        if (grey > kAreaWidth * kAreaHeight * 9 / 10) return now;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_LT(checksIn(shot).share, 0.01) << "no check is shown in its own colours";
    run.key("space");
    run.until("the catalogue again", [&]() -> std::optional<bool> {
        if (sameWindow(run.shot(), catalogue)) return true;
        return std::nullopt;
    }, 30s);
}

}  // namespace
}  // namespace halvorin::e2e
