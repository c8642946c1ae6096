// TmuxSession: runs a program in a private tmux server at a fixed size and
// reads its screen back as a grid of coloured cells, for end-to-end tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorin::e2e {

// Colour of a cell: an ANSI index 0-15 (30-37 and 40-47 give 0-7, 90-97 and
// 100-107 give 8-15), 16-255 from 38;5;n / 48;5;n, or one of these.
inline constexpr int kDefaultColour = -1;
inline constexpr int kTrueColour = -2;

struct Cell {
    std::string glyph = " ";  // UTF-8; empty for the right half of a wide glyph
    int fg = kDefaultColour;
    int bg = kDefaultColour;
    bool bold = false;
    bool blink = false;
    bool operator==(const Cell&) const = default;
};
void PrintTo(const Cell& cell, std::ostream* out);

struct CursorState {
    int row = 1;  // 1-based
    int column = 1;
    bool visible = true;
    bool operator==(const CursorState&) const = default;
};
void PrintTo(const CursorState& cursor, std::ostream* out);

// One capture of the pane. Rows and columns count from 1; at(), row() and
// text() throw std::out_of_range outside the screen.
struct Screen {
    int width = 0;
    int height = 0;
    std::vector<Cell> cells;  // row-major, width * height
    CursorState cursor;
    std::string title;

    Screen() = default;
    Screen(int columns, int rows);

    const Cell& at(int r, int c) const;
    // The glyphs of row r, every column, trailing blanks kept.
    std::string row(int r) const;
    // The glyphs of len cells from (r, c) on row r.
    std::string text(int r, int c, int len) const;
    bool contains(std::string_view needle) const;
    // The whole screen as text with row numbers and the cursor, for failure messages.
    std::string dump() const;
};

// Turns the output of `capture-pane -p -e -N` into cells. Attributes carry
// over from one line to the next, as tmux writes them; rows shorter than the
// width are filled with default blanks.
Screen parseCapture(std::string_view capture, int width, int height);

struct TmuxOptions {
    // The program and its arguments, executed directly (no shell); use
    // {"sh", "-c", script} for a shell command line.
    std::vector<std::string> command;
    std::filesystem::path workingDir{};  // empty: the test's current directory
    // Added to the pane's environment after LANG=C.UTF-8 and LC_ALL=C.UTF-8.
    std::vector<std::pair<std::string, std::string>> env{};
    int width = 80;
    int height = 25;
};

// A private tmux server (its own socket in its own temporary directory) with
// one pane running the command. When the command ends its exit status is
// recorded (128+N for signal N) and the pane stays open with its last screen.
// Failures of tmux itself throw std::runtime_error; timeouts of the wait
// operations add a test failure naming the caller's line and the last screen.
class TmuxSession {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};
    using Predicate = std::function<bool(const Screen&)>;

    explicit TmuxSession(TmuxOptions options);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux key names: "Up", "Enter", "Escape", "BSpace", "IC", "DC", "F5", "C-c" ...
    void sendKeys(std::initializer_list<std::string_view> keys);
    // Literal text, sent as typed.
    void sendText(std::string_view literal);
    // Raw bytes as hex pairs separated by blanks: "1b 03".
    void sendHex(std::string_view hexBytes);
    // Resizes the window and so the pane; the program gets SIGWINCH.
    void resize(int width, int height);
    // Clears the pane as a terminal reset does (tmux send-keys -R), without
    // the program knowing: whatever shows afterwards it has drawn since.
    void resetScreen();

    Screen capture();

    // Polls the screen until pred holds. On timeout adds a failure with
    // `what`, the exit status if the program ended, and the last screen.
    Screen waitFor(std::string_view what, const Predicate& pred,
                   std::chrono::milliseconds timeout = kDefaultTimeout,
                   const std::source_location& where = std::source_location::current());
    Screen waitForText(std::string_view needle,
                       std::chrono::milliseconds timeout = kDefaultTimeout,
                       const std::source_location& where = std::source_location::current());

    // The program's exit status once it has ended; nullopt while it runs.
    std::optional<int> exitStatus() const;
    // Waits for the program to end; on timeout adds a failure and returns nullopt.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = kDefaultTimeout,
                                   const std::source_location& where = std::source_location::current());

    // The program's process id (the pane's shell runs it in the foreground),
    // for sending it signals.
    int programPid();

private:
    std::string tmux(std::vector<std::string> args) const;
    void startServer(const TmuxOptions& options);
    void stopServer() noexcept;

    std::filesystem::path dir_;
    std::vector<std::string> base_;  // tmux -u -S socket -f config
    int panePid_ = -1;
};

}  // namespace halvorin::e2e
