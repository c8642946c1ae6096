// Real terminal emulators for end-to-end tests: an X server of the test's
// own (Xvfb), a terminal of a given kind in it running the program, keys
// through XTEST (xdotool) and screenshots of the window (xwd or import).
// For pictures that tmux cannot show: sixel, kitty's images, the colours a
// terminal really draws.
#pragma once

#include "support/halvorin_run.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvorin::e2e {

// A screenshot: rows of RGB pixels.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::array<int, 3>> rgb;
    std::array<int, 3> at(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
    bool operator==(const Pixels&) const = default;
};

// A binary PPM (P6, maxval 255), as xwdtopnm and ImageMagick write it.
std::optional<Pixels> readPpm(const std::string& bytes);

// Each channel within `tolerance` of (r, g, b).
bool near(const std::array<int, 3>& colour, int r, int g, int b, int tolerance);

// The program on the PATH (or an absolute path) is there and executable.
bool onPath(const std::string& name);

// A process of the test, ended (SIGTERM, then waited for) when it goes.
// Everything it needs is made before the fork, so the child only calls what
// is safe after one. Its standard error (and output) go to `log`, so that
// a child that ended can say why. `env` entries NAME=VALUE are set over the
// test's own environment; a bare NAME is taken out of it.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
          int keepFd = -1);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() const;
    // How it ended, once running() has said it did.
    std::string ending() const;

private:
    int pid_ = -1;
    mutable bool ended_ = false;
    mutable int status_ = 0;
};

// Polls until `found` gives a value, every 100 ms. After `timeout` the test
// fails with `what` and `said()` (what the processes involved said), and a
// std::runtime_error ends the test.
template <typename F, typename Said>
auto pollUntil(const std::string& what, F found, std::chrono::milliseconds timeout, Said said) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto value = found()) return *value;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "waited " << timeout.count() << " ms in vain for " << what << "\n" << said();
            throw std::runtime_error("timeout: " + what);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// An Xvfb of its own, on the first free display, with one screen of
// width x height x 24; it can be reached once the constructor returns.
class XServer {
public:
    XServer(const WorkFolder& folder, int width, int height);
    const std::string& display() const { return display_; }
    bool running() const { return server_->running(); }
    // Its state and everything it wrote, for failure messages.
    std::string said() const;

private:
    const WorkFolder& folder_;
    std::optional<Child> server_;
    std::string display_;
};

enum class Screenshots { Xwd, Import };

// How to start one kind of terminal emulator with a command in it.
struct TerminalKind {
    std::string name;     // for messages: "xterm -ti vt340"
    std::string program;  // the emulator's executable
    // The emulator's words before the command: a window titled `title` of
    // `columns` x `rows` cells at the top left, with no border, scroll bar
    // or blinking cursor around or over the cells.
    std::function<std::vector<std::string>(const std::string& title, int columns, int rows)> words;
    // Set for the emulator (e.g. LIBGL_ALWAYS_SOFTWARE=1), or taken out (NAME).
    std::vector<std::string> env;
    Screenshots screenshots = Screenshots::Xwd;
};

// xterm with the 6x13 font; with vt340 it speaks sixel.
TerminalKind xterm(bool vt340);
// kitty on Mesa's software GL: it speaks kitty's picture protocol.
TerminalKind kitty();
// mlterm: it speaks sixel.
TerminalKind mlterm();
// rxvt-unicode with the 6x13 font: 256 colours, no pictures.
TerminalKind urxvt();

struct TerminalOptions {
    int columns = 80;
    int rows = 25;
    // Set in the terminal's environment over the test's own (NAME=VALUE),
    // or taken out of it (NAME); XDG_CACHE_HOME is the folder's cache/.
    std::vector<std::string> env{};
};

// The program started with `arguments` in the working folder inside a
// terminal of `kind`, in an X server of its own. When the test has failed
// by the time the run goes, what the terminal, the X server and the
// program said is printed, and the last screenshot is kept in the build's
// failed-screenshots/ folder.
class TerminalRun {
public:
    // Why the kind cannot run here, or nothing: every tool is installed.
    static std::optional<std::string> missingTool(const TerminalKind& kind);

    TerminalRun(const WorkFolder& folder, const TerminalKind& kind, const std::vector<std::string>& arguments,
                const TerminalOptions& options = {});
    ~TerminalRun();
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // The whole window as it is shown; nothing (0 x 0) once it is gone.
    Pixels shot() const;
    // Presses a key (an X key name: "F2", "space", "Return") in the window.
    void key(const std::string& name) const;

    // One cell, in pixels: the window over its columns and rows.
    int cellWidth() const { return cellWidth_; }
    int cellHeight() const { return cellHeight_; }
    // The text area's top rows, in pixels: rows 1 to `rows` of the cells.
    int areaWidth() const { return cellWidth_ * options_.columns; }
    int rowsHeight(int rows) const { return cellHeight_ * rows; }

    // Polls `found` as pollUntil does; what the run said comes when it goes.
    template <typename F>
    auto until(const std::string& what, F found, std::chrono::milliseconds timeout) const {
        return pollUntil(what, found, timeout, [] { return std::string(); });
    }

    // Splash, introduction, then the catalogue: keys until TEMP.POV is made;
    // then Enter, whose insert of item 1 (which must write `inserted` into
    // TEMP.POV) shows the highlight loop at work and so the catalogue drawn;
    // then the window once it stays as it is.
    Pixels reachCatalogue(const std::string& inserted) const;
    // The window once two screenshots 300 ms apart are the same.
    Pixels settled() const;

    // The terminal's state and log, the X server's, and the program's exit
    // status, for failure messages.
    std::string said() const;

private:
    std::string x(const std::string& command) const;
    void endProgram() const;

    const WorkFolder& folder_;
    TerminalKind kind_;
    TerminalOptions options_;
    std::optional<XServer> server_;
    std::optional<Child> terminal_;
    std::string window_;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
    mutable Pixels lastShot_;
};

// Rows 1 to `rows` of two screenshots of one run are the same pixel for pixel.
bool sameRows(const Pixels& a, const Pixels& b, int rowsHeight);

}  // namespace halvorin::e2e
