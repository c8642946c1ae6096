// TmuxSession and the capture parser: a private tmux server per session,
// driven through the tmux client, and its screen read back as cells.
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs a command in a private tmux server and reads its screen back as cells. Starting a session
// writes a configuration and a shell script into a temporary folder, and the server's socket lies
// there too. Each key press and each capture is then one run of the tmux client, while the script
// reports the program's process id and exit status through files in that folder. A capture is text
// with escape sequences, which the parser turns into cells by carrying the current colours along.
// Waits poll the screen or those files, and ending a session kills the program, the pane and the
// server before the folder is removed.
extern char** environ;

namespace halvorin::e2e {
namespace {

// When the test began: the binary runs one test (ctest starts it for each).
const auto kTestStarted = std::chrono::steady_clock::now();

// A wait's time cut to what the test has left before ctest's TIMEOUT (told
// in HALVORIN_TEST_TIMEOUT), so that the wait, not ctest, ends a test that
// runs out of time, with the screen it waited on.
std::chrono::milliseconds withinTheTestsTime(std::chrono::milliseconds timeout) {
    using namespace std::chrono;
    const char* told = std::getenv("HALVORIN_TEST_TIMEOUT");
    const long budget = told ? std::atol(told) : 0;
    if (budget <= 0) return timeout;
    // A tenth of the time, and at least 5 s, is kept for what follows a
    // failed wait: the dump, the program's end, the folders' removal.
    const auto end = kTestStarted + seconds(budget) - std::max(seconds(5), seconds(budget / 10));
    const auto left = duration_cast<milliseconds>(end - steady_clock::now());
    return std::clamp(left, milliseconds(0), timeout);
}


constexpr std::chrono::milliseconds kPollInterval{20};
constexpr const char* kSessionName = "e2e";

// ---- capture parsing -------------------------------------------------------

struct Pen {
    int fg = kDefaultColour;
    int bg = kDefaultColour;
    bool bold = false;
    bool blink = false;
};

// The defaults are the answer for a byte that is not valid UTF-8: the replacement character, one
// byte long, so the parser moves on by one byte and tries again.
struct Decoded {
    char32_t codePoint = 0xFFFD;
    std::size_t length = 1;
    bool valid = false;
};

// The lead byte gives the length and the top bits, and each following byte adds six more: for C3
// A9, 3 shifted left by 6 plus 29 hexadecimal is E9. The index must lie inside s.
Decoded decodeUtf8(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07u;
    } else {
        return {};
    }
    // A sequence cut off by the end of the text counts as a bad byte, which also keeps the loop
    // below inside s.
    if (i + length > s.size()) {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is given up here; the byte that broke the sequence is decoded on its
        // own next.
        if ((next & 0xC0) != 0x80) {
            return {};
        }
        cp = (cp << 6) | (next & 0x3Fu);
    }
    return {cp, length, true};
}

struct Range {
    char32_t first;
    char32_t last;
};

// Marks that take no column of their own; placeGlyph joins them to the glyph on their left.
constexpr std::array kZeroWidth{
    Range{0x0300, 0x036F}, Range{0x1AB0, 0x1AFF}, Range{0x1DC0, 0x1DFF}, Range{0x200B, 0x200F},
    Range{0x20D0, 0x20FF}, Range{0xFE00, 0xFE0F}, Range{0xFE20, 0xFE2F},
};

constexpr std::array kDoubleWidth{
    Range{0x1100, 0x115F},   Range{0x2E80, 0x303E},   Range{0x3041, 0x33FF},
    Range{0x3400, 0x4DBF},   Range{0x4E00, 0x9FFF},   Range{0xA000, 0xA4CF},
    Range{0xAC00, 0xD7A3},   Range{0xF900, 0xFAFF},   Range{0xFE30, 0xFE4F},
    Range{0xFF00, 0xFF60},   Range{0xFFE0, 0xFFE6},   Range{0x1F300, 0x1F64F},
    Range{0x1F900, 0x1F9FF}, Range{0x20000, 0x3FFFD},
};

// Both ends of a range belong to it. The search goes through the whole table, so the ranges need
// no order.
template <std::size_t N>
bool inRanges(char32_t cp, const std::array<Range, N>& ranges) {
    for (const Range& range : ranges) {
        if (cp >= range.first && cp <= range.last) {
            return true;
        }
    }
    return false;
}

// Columns a glyph takes. Only the common wide and combining ranges are known;
// code page 437 glyphs are all one column.
int glyphWidth(char32_t cp) {
    if (inRanges(cp, kZeroWidth)) {
        return 0;
    }
    return inRanges(cp, kDoubleWidth) ? 2 : 1;
}

// Text without leading digits gives 0, which suits SGR, where a missing parameter means 0. Reading
// stops at the first other character, so the line end after a process id from tmux does no harm.
int toInt(std::string_view s) {
    int value = 0;
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

// Empty parts are kept, and an empty text gives one empty part, so the sequence ESC [ m reaches
// applySgr as a single 0 and resets the pen. The parts point into s and are valid only as long as
// its characters are.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = s.find(separator, start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// 38/48 followed by 5;n or 2;r;g;b, as separate parameters or as one
// colon-joined parameter. Returns the colour and how many values it used.
std::pair<int, std::size_t> extendedColour(const std::vector<std::string_view>& values,
                                           std::size_t at) {
    if (at >= values.size()) {
        return {kDefaultColour, 0};
    }
    const int kind = toInt(values[at]);
    // In 38;5;196 the values from the 5 on are used: colour 196, two values taken.
    if (kind == 5 && at + 1 < values.size()) {
        return {toInt(values[at + 1]), 2};
    }
    if (kind == 2) {
        // The exact red, green and blue are not kept, just the fact that the colour is a direct
        // one. The count is cut to what is there, so a shortened sequence does not run past the
        // list.
        return {kTrueColour, std::min<std::size_t>(4, values.size() - at)};
    }
    return {kDefaultColour, 1};
}

void applySgr(std::string_view params, Pen& pen) {
    const std::vector<std::string_view> tokens = split(params, ';');
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        // A token with colons holds its whole colour, so no further tokens have to be skipped for
        // it.
        if (tokens[k].find(':') != std::string_view::npos) {
            const std::vector<std::string_view> subs = split(tokens[k], ':');
            const int code = toInt(subs[0]);
            if (code == 38 || code == 48) {
                (code == 38 ? pen.fg : pen.bg) = extendedColour(subs, 1).first;
            }
            continue;  // underline styles and the like
        }
        const int n = toInt(tokens[k]);
        if (n == 38 || n == 48) {
            const auto [colour, used] = extendedColour(tokens, k + 1);
            (n == 38 ? pen.fg : pen.bg) = colour;
            // Steps over the colour's own values. In 38;5;196;1 the next token read is the 1 for
            // bold; without the step the 5 would turn blinking on.
            k += used;
        } else if (n == 0) {
            pen = Pen{};
        } else if (n == 1) {
            pen.bold = true;
        } else if (n == 22) {
            pen.bold = false;
        } else if (n == 5 || n == 6) {
            pen.blink = true;
        } else if (n == 25) {
            pen.blink = false;
        } else if (n >= 30 && n <= 37) {
            pen.fg = n - 30;
        } else if (n == 39) {
            pen.fg = kDefaultColour;
        } else if (n >= 40 && n <= 47) {
            pen.bg = n - 40;
        } else if (n == 49) {
            pen.bg = kDefaultColour;
        } else if (n >= 90 && n <= 97) {
            // Bright colours follow the plain ones as 8-15, the same numbers that 38;5;n uses for
            // them, so 92 gives 10.
            pen.fg = n - 90 + 8;
        } else if (n >= 100 && n <= 107) {
            pen.bg = n - 100 + 8;
        }
    }
}

// Skips the escape sequence at s[i] (an ESC), applying it when it is SGR.
// Returns the index after it.
std::size_t takeEscape(std::string_view s, std::size_t i, Pen& pen) {
    // An ESC at the very end is dropped. Each way out of this function returns an index beyond i,
    // so the parser's loop cannot stall.
    if (i + 1 >= s.size()) {
        return s.size();
    }
    if (s[i + 1] == ']') {  // OSC, up to BEL or ST
        const std::size_t end = s.find_first_of("\a\x1b", i + 2);
        if (end == std::string_view::npos) {
            return s.size();
        }
        // BEL is one byte, but ST is ESC and a backslash, so two bytes are passed over.
        return s[end] == '\a' ? end + 1 : end + 2;
    }
    if (s[i + 1] != '[') {
        return i + 2;
    }
    std::size_t end = i + 2;
    // A control sequence ends at its first byte from 40 to 7E hexadecimal; in ESC [ 1 ; 3 1 m that
    // is the m.
    while (end < s.size() && (s[end] < 0x40 || s[end] > 0x7E)) {
        ++end;
    }
    if (end >= s.size()) {
        return s.size();
    }
    const std::string_view params = s.substr(i + 2, end - i - 2);
    // Parameters that begin with one of < = > ? mark a private sequence, which may end in m
    // without setting colours, as ESC [ > 4 ; 2 m does in xterm.
    if (s[end] == 'm' && (params.empty() || params[0] < 0x3C)) {
        applySgr(params, pen);
    }
    return end + 1;
}

// Rows and columns count from 1 and the cells lie row after row, so (2, 1) at 80 columns is index
// 80. A place outside the screen gives a null pointer, which makes placeGlyph drop what does not
// fit.
Cell* cellAt(Screen& screen, int r, int c) {
    if (r < 1 || r > screen.height || c < 1 || c > screen.width) {
        return nullptr;
    }
    return &screen.cells[static_cast<std::size_t>((r - 1) * screen.width + (c - 1))];
}

// Puts one glyph at (r, c) and returns the next column.
int placeGlyph(Screen& screen, int r, int c, const std::string& glyph, int width, const Pen& pen) {
    // A combining mark goes to the nearest cell on the left that holds a glyph, passing over the
    // empty right half of a wide one. With no such cell in the row it is dropped, and the column
    // stays the same either way.
    if (width == 0) {
        for (int left = c - 1; left >= 1; --left) {
            Cell* base = cellAt(screen, r, left);
            if (base != nullptr && !base->glyph.empty()) {
                base->glyph += glyph;
                break;
            }
        }
        return c;
    }
    // A wide glyph is stored in its first cell, and the second gets an empty text with the same
    // colours, so joining a row's cells gives the glyph once.
    for (int k = 0; k < width; ++k) {
        if (Cell* cell = cellAt(screen, r, c + k)) {
            *cell = Cell{k == 0 ? glyph : std::string(), pen.fg, pen.bg, pen.bold, pen.blink};
        }
    }
    return c + width;
}

// ---- running tmux ----------------------------------------------------------

using Variables = std::vector<std::pair<std::string, std::string>>;

// The client's environment: ours without any outer tmux, in a UTF-8 locale,
// with the given variables put in.
std::vector<std::string> clientEnvironment(const Variables& extra) {
    std::vector<std::string> env;
    const auto replaced = [&extra](std::string_view item) {
        for (const auto& [name, value] : extra) {
            // The equals sign belongs to the match, so replacing PATH leaves a variable such as
            // PATH_INFO alone.
            if (item.starts_with(name + "=")) return true;
        }
        return false;
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view item(*entry);
        // An inherited TMUX would tell the client that it runs inside another session. Variables
        // that are set again below are left out here, because a name that stands twice in an
        // environment has no certain value.
        if (item.starts_with("TMUX=") || item.starts_with("TMUX_PANE=") ||
            item.starts_with("LANG=") || item.starts_with("LC_ALL=") || replaced(item)) {
            continue;
        }
        env.emplace_back(item);
    }
    env.emplace_back("LANG=C.UTF-8");
    env.emplace_back("LC_ALL=C.UTF-8");
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
    return env;
}

// The pointers lead into the given strings, which must stay unchanged and alive until the process
// is started. The null at the end closes the list, as exec needs it.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

// A file that is missing gives an empty text, which readNumberFile takes as not written yet.
std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// A number written by the pane's shell with echo; nullopt until the line is complete.
std::optional<int> readNumberFile(const std::filesystem::path& path) {
    const std::string content = readWhole(path);
    // The shell creates the file before echo fills it, so an empty file can be seen; the line end
    // shows that the number is whole.
    if (content.empty() || content.back() != '\n') {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), value);
    // The text is known to end in a line end, so end always points at a character. Anything else
    // between the number and the line end makes the file count as unreadable.
    if (error != std::errc() || *end != '\n') {
        return std::nullopt;
    }
    return value;
}

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs argv with stdin from /dev/null, stdout captured, stderr via a file.
Run runProcess(std::vector<std::string> argv, const std::filesystem::path& errFile,
               const Variables& extra = {}) {
    std::array<int, 2> pipeFds{};
    if (pipe(pipeFds.data()) != 0) {
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The child's output goes to the pipe, and both original ends are then closed in the child,
    // which needs only the copy.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    // A file takes the error output because the loop below drains just one pipe; a child that
    // filled a second one would block, and both sides would wait for ever.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> env = clientEnvironment(extra);
    std::vector<char*> envp = pointers(env);
    std::vector<char*> args = pointers(argv);
    pid_t pid = -1;
    const int spawnError = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or the read loop would never see the end of the
    // output.
    close(pipeFds[1]);
    // posix_spawnp returns its error number and need not set errno. Nothing was started in this
    // case, so there is no child to wait for.
    if (spawnError != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(spawnError) +
                                 (spawnError == ENOENT ? " (install the tmux package)" : ""));
    }
    Run run;
    std::array<char, 4096> buffer{};
    while (true) {
        const ssize_t got = read(pipeFds[0], buffer.data(), buffer.size());
        if (got > 0) {
            run.out.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    // The wait comes after the output was read to its end, since a child blocked on a full pipe
    // could not exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is given as shells give it: SIGKILL, number 9, becomes 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = readWhole(errFile);
    return run;
}

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

std::filesystem::path makeTempDir() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    // sun_path holds 108 bytes on Linux. A base of 60 plus 21 for the folder's name and 7 for
    // /socket makes 88, so even the longest base kept here fits.
    if (base.native().size() > 60) {  // keep the socket path within sun_path
        base = "/tmp";
    }
    // mkdtemp writes the name it chose over the six X in place, so pattern has to be writable and
    // afterwards names the new folder.
    std::string pattern = (base / "halvorin-tmux-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a directory in " + base.string() + ": " +
                                 std::strerror(errno));
    }
    return pattern;
}

void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// With the status line off the program gets every row of the window, so a height of 25 is 25 rows
// for it. The pane closes as soon as its shell ends.
constexpr std::string_view kConfig =
    "set -g status off\n"
    "set -g escape-time 0\n"
    "set -g default-terminal xterm-256color\n"
    "set -g remain-on-exit off\n";

// The pane's shell: run.sh DIR OWNER PROGRAM ARGS... The inner shell writes
// its pid and execs the program in the foreground (so it keeps the terminal);
// the outer one records the status and keeps the pane and its screen alive.
// It catches INT and QUIT rather than ignoring them, so the program starts
// with the default actions and a Ctrl-C in the pane does not close the pane.
// Before the status is written, a cursor report is asked of tmux and read
// back: tmux answers it only after it has drawn every byte the program
// wrote before it, so a test that sees the status sees the final screen
// (the modes are put back as they were, the cursor does not move). The read
// waits for the answer however long tmux takes: a read that gave up after a
// few seconds on a loaded machine put the modes back first, and the late
// answer was echoed onto the screen the test then read.
// A watcher ends the pane's whole process group, and with it the server,
// once the owning test process has gone without cleaning up (a crash, or a
// kill on timeout).
constexpr std::string_view kRunner =
    "dir=$1; owner=$2; shift 2\n"
    "trap : INT QUIT\n"
    "(while kill -0 \"$owner\" 2>/dev/null; do sleep 1; done; rm -rf \"$dir\"; kill -KILL 0) &\n"
    "sh -c 'echo $$ > \"$0/pid\"; exec \"$@\"' \"$dir\" \"$@\"\n"
    "status=$?\n"
    "modes=$(stty -g 2>/dev/null)\n"
    "stty raw -echo min 1 time 0 2>/dev/null\n"
    "printf '\\033[6n'\n"
    "while c=$(dd bs=1 count=1 2>/dev/null) && [ -n \"$c\" ] && [ \"$c\" != R ]; do :; done\n"
    "[ -n \"$modes\" ] && stty \"$modes\" 2>/dev/null\n"
    "echo $status > \"$dir/status\"\n"
    "while :; do sleep 100000; done\n";

}  // namespace

// ---- Screen ----------------------------------------------------------------

void PrintTo(const Cell& cell, std::ostream* out) {
    *out << "{\"" << cell.glyph << "\" fg " << cell.fg << " bg " << cell.bg
         << (cell.bold ? " bold" : "") << (cell.blink ? " blink" : "") << "}";
}

// GoogleTest finds this function through the type's namespace and uses it when a comparison fails,
// so the message shows the cursor in words.
void PrintTo(const CursorState& cursor, std::ostream* out) {
    *out << "{row " << cursor.row << ", column " << cursor.column
         << (cursor.visible ? ", shown}" : ", hidden}");
}

Screen::Screen(int columns, int rows)
    : width(columns), height(rows), cells(static_cast<std::size_t>(columns * rows)) {}

// Rows and columns count from 1. A place outside the screen throws, so a wrong position in a test
// shows up at once instead of reading another cell.
const Cell& Screen::at(int r, int c) const {
    if (r < 1 || r > height || c < 1 || c > width) {
        throw std::out_of_range("cell (" + std::to_string(r) + ", " + std::to_string(c) +
                                ") is outside the " + std::to_string(width) + "x" +
                                std::to_string(height) + " screen");
    }
    return cells[static_cast<std::size_t>((r - 1) * width + (c - 1))];
}

// The result counts bytes and not columns: a row with line-drawing glyphs is longer than width, so
// positions in the string match columns only in plain ASCII rows.
std::string Screen::row(int r) const {
    return text(r, 1, width);
}

// len is a number of columns. Running past the right edge throws from at.
std::string Screen::text(int r, int c, int len) const {
    std::string result;
    for (int k = 0; k < len; ++k) {
        result += at(r, c + k).glyph;
    }
    return result;
}

// Each row is searched on its own, so a text that wraps onto the next row is not found.
bool Screen::contains(std::string_view needle) const {
    for (int r = 1; r <= height; ++r) {
        if (row(r).find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string Screen::dump() const {
    std::ostringstream out;
    out << "screen " << width << "x" << height << ", cursor at row " << cursor.row << ", column "
        << cursor.column << (cursor.visible ? " (shown)" : " (hidden)") << ", title \"" << title
        << "\"\n";
    const std::string rule = "   +" + std::string(static_cast<std::size_t>(width), '-') + "+\n";
    out << rule;
    for (int r = 1; r <= height; ++r) {
        out << std::setw(2) << r << " |" << row(r) << "|\n";
    }
    out << rule;
    return out.str();
}

// The pen is kept across line ends, because a colour stays in force until another sequence changes
// it. Rows advance at line ends only; glyphs beyond the given width or height are dropped.
Screen parseCapture(std::string_view capture, int width, int height) {
    Screen screen(width, height);
    Pen pen;
    int r = 1;
    int c = 1;
    std::size_t i = 0;
    while (i < capture.size()) {
        const auto byte = static_cast<unsigned char>(capture[i]);
        if (byte == '\n') {
            ++r;
            c = 1;
            ++i;
        } else if (byte == 0x1B) {
            i = takeEscape(capture, i, pen);
        } else if (byte < 0x20 || byte == 0x7F) {
            ++i;
        } else {
            const Decoded d = decodeUtf8(capture, i);
            const std::string glyph = d.valid ? std::string(capture.substr(i, d.length)) : "\uFFFD";
            c = placeGlyph(screen, r, c, glyph, glyphWidth(d.codePoint), pen);
            // The index moves by bytes and the column by width: a two-byte line-drawing glyph
            // advances i by 2 and c by 1.
            i += d.length;
        }
    }
    return screen;
}

// ---- TmuxSession -----------------------------------------------------------

TmuxSession::TmuxSession(TmuxOptions options) {
    // Checked before the folder is made, so there is nothing to clean up yet.
    if (options.command.empty()) {
        throw std::invalid_argument("TmuxSession needs a command to run");
    }
    dir_ = makeTempDir();
    try {
        startServer(options);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so a half-started
        // server and the folder have to be cleared here.
        stopServer();
        throw;
    }
}

TmuxSession::~TmuxSession() {
    stopServer();
}

void TmuxSession::startServer(const TmuxOptions& options) {
    writeFile(dir_ / "tmux.conf", kConfig);
    writeFile(dir_ / "run.sh", kRunner);
    // The socket and the configuration of its own keep this server apart from one the user runs.
    // base_ is set only now, and stopServer takes an empty base_ to mean that no server can have
    // been started.
    base_ = {"tmux", "-u", "-S", (dir_ / "socket").string(), "-f", (dir_ / "tmux.conf").string()};
    const std::filesystem::path workingDir =
        options.workingDir.empty() ? std::filesystem::current_path() : options.workingDir;
    // -d starts the session without attaching, since the client has no terminal here, and -P with
    // -F prints the process id of the pane's shell, which is read from the output below.
    std::vector<std::string> args = {"new-session", "-d", "-P", "-F", "#{pane_pid}",
                                     "-s", kSessionName,
                                     "-x", std::to_string(options.width),
                                     "-y", std::to_string(options.height),
                                     "-c", workingDir.string(),
                                     "-e", "LANG=C.UTF-8", "-e", "LC_ALL=C.UTF-8"};
    for (const auto& [name, value] : options.env) {
        args.insert(args.end(), {"-e", name + "=" + value});
    }
    // The script takes the folder and this process's id as its first two arguments; its watcher
    // follows that id. All the words after them are the command.
    args.insert(args.end(),
                {"sh", (dir_ / "run.sh").string(), dir_.string(), std::to_string(getpid())});
    args.insert(args.end(), options.command.begin(), options.command.end());
    // tmux gives a new pane the PATH of the client that asks for it, whatever
    // -e says, so the client gets the pane's variables too.
    std::vector<std::string> argv = base_;
    argv.insert(argv.end(), args.begin(), args.end());
    const Run run = runProcess(argv, dir_ / "tmux.err", options.env);
    if (run.status != 0) {
        throw std::runtime_error(joined(argv) + " failed with status " + std::to_string(run.status) + ": " +
                                 run.err);
    }
    panePid_ = toInt(run.out);
    // toInt gives 0 for an answer without a number. Such a value must not be kept as a pane,
    // because kill with 0 would reach the test's own process group.
    if (panePid_ <= 0) {
        throw std::runtime_error("tmux started no pane for: " + joined(options.command));
    }
}

// Ends everything the session started: the program first (so its shell reaps
// it, even when it ignores hangups), then the pane's process group, then the
// server. Never throws.
void TmuxSession::stopServer() noexcept {
    const std::optional<int> pid = readNumberFile(dir_ / "pid");
    // A program still running is asked to end first (SIGTERM, and SIGHUP for
    // a shell that holds it as a job; continued, should it be stopped), so
    // that it removes what it made in TMPDIR as any run that a signal ends
    // does. Only one that has not ended in 3 s is killed.
    const auto running = [&] { return pid && *pid > 0 && !exitStatus() && ::kill(*pid, 0) == 0; };
    if (running()) {
        for (const int signal : {SIGTERM, SIGHUP, SIGCONT}) ::kill(*pid, signal);
        for (int k = 0; k < 600 && running(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (running()) {
        ::kill(*pid, SIGKILL);
        for (int k = 0; k < 200 && !exitStatus(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (panePid_ > 0) {
        kill(-panePid_, SIGKILL);
    }
    if (!base_.empty()) {
        try {
            std::vector<std::string> argv = base_;
            argv.emplace_back("kill-server");
            runProcess(std::move(argv), dir_ / "tmux.err");
        } catch (...) {  // nothing more can be done about a client that will not run
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// The calls that send keys, resize or capture pass through here, so a client that fails ends the
// test with tmux's own message instead of going unnoticed.
std::string TmuxSession::tmux(std::vector<std::string> args) const {
    std::vector<std::string> argv = base_;
    argv.insert(argv.end(), args.begin(), args.end());
    Run run = runProcess(argv, dir_ / "tmux.err");
    if (run.status != 0) {
        throw std::runtime_error(joined(argv) + " failed with status " +
                                 std::to_string(run.status) + ": " + run.err);
    }
    return run.out;
}

// tmux looks each word up as a key name, so Escape or Enter presses that key; sendText is the way
// to type such a word as letters.
void TmuxSession::sendKeys(std::initializer_list<std::string_view> keys) {
    std::vector<std::string> args = {"send-keys", "-t", kSessionName};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(std::move(args));
}

void TmuxSession::sendText(std::string_view literal) {
    if (literal.empty()) {
        return;
    }
    // -l types the text as it stands, so "Enter" arrives as five letters, and -- keeps a text that
    // begins with a dash from being read as an option.
    tmux({"send-keys", "-t", kSessionName, "-l", "--", std::string(literal)});
}

// Takes bytes as hexadecimal words parted by blanks: "1b 5b 41" sends the three bytes of a
// cursor-up key.
void TmuxSession::sendHex(std::string_view hexBytes) {
    std::vector<std::string> args = {"send-keys", "-t", kSessionName, "-H"};
    std::istringstream words{std::string(hexBytes)};
    for (std::string word; words >> word;) {
        args.push_back(word);
    }
    tmux(std::move(args));
}

void TmuxSession::resize(int width, int height) {
    tmux({"resize-window", "-t", kSessionName, "-x", std::to_string(width), "-y",
          std::to_string(height)});
}

void TmuxSession::resetScreen() { tmux({"send-keys", "-t", kSessionName, "-R"}); }

Screen TmuxSession::capture() {
    // Both commands go in one client call, so the cursor and the cells are asked for together and
    // not in two calls between which the program could draw. -e keeps the colours and -N the
    // blanks at the row ends, whose background may matter.
    const std::string out =
        tmux({"display-message", "-p", "-t", kSessionName,
              "#{cursor_x} #{cursor_y} #{cursor_flag} #{pane_width} #{pane_height} #{pane_title}",
              ";", "capture-pane", "-p", "-e", "-N", "-t", kSessionName});
    const std::size_t lineEnd = out.find('\n');
    std::istringstream head(out.substr(0, lineEnd));
    int x = 0;
    int y = 0;
    int shown = 0;
    int width = 0;
    int height = 0;
    if (!(head >> x >> y >> shown >> width >> height) || lineEnd == std::string::npos) {
        throw std::runtime_error("unexpected answer from tmux display-message: " + out);
    }
    std::string title;
    // The title stands last in the format because it may hold blanks itself: all that is left of
    // the line belongs to it.
    std::getline(head >> std::ws, title);
    Screen screen = parseCapture(std::string_view(out).substr(lineEnd + 1), width, height);
    // tmux counts from 0 and Screen from 1, so an answer of "4 24 1" becomes row 25, column 5,
    // shown.
    screen.cursor = {y + 1, x + 1, shown != 0};
    screen.title = title;
    return screen;
}

Screen TmuxSession::waitFor(std::string_view what, const Predicate& pred,
                            std::chrono::milliseconds timeout, const std::source_location& where) {
    timeout = withinTheTestsTime(timeout);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        Screen screen = capture();
        if (pred(screen)) {
            return screen;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::optional<int> status = exitStatus();
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << "Timed out after " << timeout.count() << " ms waiting for " << what << "\n"
                << (status ? "The program ended with status " + std::to_string(*status) + ".\n"
                           : "The program is still running.\n")
                << screen.dump();
            return screen;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// The lambda keeps only a view of needle, which is enough because waitFor is done with it before
// this call returns. Passing where on makes a failure point at the test's line and not at this
// one.
Screen TmuxSession::waitForText(std::string_view needle, std::chrono::milliseconds timeout,
                                const std::source_location& where) {
    return waitFor(
        "the text \"" + std::string(needle) + "\"",
        [needle](const Screen& screen) { return screen.contains(needle); }, timeout, where);
}

// Stays nullopt until the script has written the whole line, which it does after the program has
// ended and tmux has answered the cursor report. A program killed by a signal shows as 128 plus
// the signal's number.
std::optional<int> TmuxSession::exitStatus() const {
    return readNumberFile(dir_ / "status");
}

std::optional<int> TmuxSession::waitForExit(std::chrono::milliseconds timeout,
                                            const std::source_location& where) {
    timeout = withinTheTestsTime(timeout);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (const std::optional<int> status = exitStatus()) {
            return status;
        }
        if (kill(panePid_, 0) != 0 && errno == ESRCH) {
            throw std::runtime_error("the pane's shell has gone without recording an exit status");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << "Timed out after " << timeout.count()
                << " ms waiting for the program to end\n"
                << capture().dump();
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// The inner shell writes its own id and then becomes the command through exec, so the number stays
// right. With a prefix it belongs to the prefix's first word, and the program may be a child of
// that. The id can be there shortly before the exec has happened.
int TmuxSession::programPid() {
    const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
    while (true) {
        if (const std::optional<int> pid = readNumberFile(dir_ / "pid")) {
            return *pid;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("the pane's shell never reported the program's pid");
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace halvorin::e2e
