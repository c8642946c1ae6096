/*
 * Runs a program inside a real terminal emulator on a private X server and reads back what the
 * window shows as pixels. The run object starts the server first, then the terminal as a second
 * child process, waits for its window and measures the cells; keys and screenshots work on that
 * window afterwards. X clients such as xdotool and xwd are run through the shell and judged by
 * their output. The program reports through two files in the working folder, halvorin.pid when it
 * starts and halvorin.status when it has ended, and waiting and shutdown both rely on them.
 */
#include "support/x_terminal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Collects standard output until the command closes it. The exit status is dropped, so callers
// judge by the text alone: a failed popen and a command that printed nothing both give an empty
// string.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 65536> buffer{};
    // Appends by length, not as a C string, since screenshots come through here and hold zero
    // bytes.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

// The environment of a child: the test's own with `changes` applied.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> environment;
    // Only NAME=VALUE entries are put in; a bare NAME has no effect here and works in the loop
    // below by keeping the inherited entry out. With changes {"TMUX", "LANG=C.UTF-8"} the result
    // is LANG=C.UTF-8 and then the inherited entries except TMUX and LANG.
    for (const std::string& change : changes) {
        if (change.find('=') != std::string::npos) environment.push_back(change);
    }
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // Names are compared whole, up to the '=', so a change to LANG leaves LANGUAGE as it was.
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool changed = std::any_of(changes.begin(), changes.end(), [&](const std::string& change) {
            return std::string_view(change).substr(0, change.find('=')) == name;
        });
        if (!changed) environment.emplace_back(entry);
    }
    return environment;
}

// Makes one shell word of any text. Nothing is special between single quotes but the quote itself,
// so each one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A log that was never made and one that is empty read the same, so failure messages always have
// something to show here.
std::string logOf(const WorkFolder& folder, const std::string& name) {
    if (!folder.exists(name)) return "(nothing)";
    std::string text = folder.read(name);
    if (text.empty()) return "(nothing)";
    // The head tells why a process could not start; the tail why it ended.
    if (text.size() > 6000) text = text.substr(0, 3000) + "\n[...]\n" + text.substr(text.size() - 3000);
    return text;
}

// Room for a wide window of the larger fonts beside its 80 x 25 cells.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1200;

}  // namespace

std::optional<Pixels> readPpm(const std::string& bytes) {
    int width = 0;
    int height = 0;
    int maxval = 0;
    int consumed = 0;
    // %n stores how many bytes the header took and is not counted in the result, hence 3 for the
    // three numbers. For "P6\n640 480\n255\n" it gives 14, the offset just past 255.
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 || maxval != 255 ||
        width <= 0 || height <= 0) {
        return std::nullopt;
    }
    // Exactly one whitespace byte parts the header from the pixels. More must not be skipped,
    // since a first pixel byte may itself have the value of a space or newline. In the 640 x 480
    // example the pixels start at 15.
    const auto start = static_cast<std::size_t>(consumed) + 1;
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // A picture cut short, as when the window goes during a screenshot, is refused here, so the
    // loop below cannot read past the end. The example needs 15 + 921600 bytes; surplus bytes are
    // ignored.
    if (bytes.size() < start + 3 * count) return std::nullopt;
    Pixels p{width, height, {}};
    p.rgb.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Read as unsigned: where char is signed, a channel of 200 would otherwise come out as
        // -56.
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + start + 3 * i);
        p.rgb.push_back({b[0], b[1], b[2]});
    }
    return p;
}

bool near(const std::array<int, 3>& colour, int r, int g, int b, int tolerance) {
    return std::abs(colour[0] - r) <= tolerance && std::abs(colour[1] - g) <= tolerance &&
           std::abs(colour[2] - b) <= tolerance;
}

bool onPath(const std::string& name) {
    // A name with a slash is not looked up on the PATH, as in a shell.
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    // `at` may equal the size once, so that an empty last entry is looked at too; an empty entry
    // leaves the bare name, which is sought in the current folder. For "/usr/bin:/bin" the entries
    // are 0 to 8 and 9 to 13, and then `at` is 14 and the loop ends.
    for (std::size_t at = 0; at <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        if (::access((fs::path(folders.substr(at, end - at)) / name).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

bool sameRows(const Pixels& a, const Pixels& b, int rowsHeight) {
    // The heights may differ as long as both reach rowsHeight; the widths must match, or equal
    // offsets would not mean equal places.
    if (a.width != b.width || a.height < rowsHeight || b.height < rowsHeight) return false;
    // Pixels are stored row by row from the top, so the first width * rowsHeight of them are the
    // rows asked for.
    return std::equal(a.rgb.begin(), a.rgb.begin() + a.width * rowsHeight, b.rgb.begin());
}

// ---- Child ----------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
             int keepFd) {
    // Kept in a local because envp below holds pointers into these strings; they must live until
    // the fork, after which the child has its own copy of them.
    const std::vector<std::string> environment = environmentWith(env);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = ::fork();
    // The parent, and also a fork that failed (-1): both close their copies of the files first, so
    // the throw leaks neither.
    if (pid_ != 0) {
        ::close(null);
        ::close(out);
        if (pid_ < 0) throw std::runtime_error("fork for " + argv.front());
        return;
    }
    ::dup2(null, 0);
    ::dup2(out < 0 ? null : out, 1);
    ::dup2(out < 0 ? null : out, 2);
    // Keeps the test's other descriptors out of the new process; an inherited pipe end, for one,
    // would hold that pipe open. With the default keepFd of -1 nothing from 3 to 255 is kept. If
    // the exec then fails, the child leaves with 127 by _exit, which runs none of the test's exit
    // handlers.
    for (int fd = 3; fd < 256; ++fd) {
        if (fd != keepFd) ::close(fd);
    }
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

Child::~Child() {
    // Once running() has reaped the process its pid may belong to another one, so it must not be
    // signalled again.
    if (pid_ <= 0 || ended_) return;
    ::kill(pid_, SIGTERM);
    // A signal to the test can interrupt the wait; it is taken up again, so that no zombie is
    // left.
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
}

bool Child::running() const {
    if (pid_ <= 0 || ended_) return false;
    // 0 means the child has not ended. Any other result, an error included, counts as ended, and
    // that is remembered because a process can be waited for only once. This is why a const method
    // changes status_ and ended_.
    if (::waitpid(pid_, &status_, WNOHANG) == 0) return true;
    ended_ = true;
    return false;
}

std::string Child::ending() const {
    // Goes by what running() last noted and does not look for itself, so call running() first, as
    // the said() methods do.
    if (!ended_) return "still running";
    if (WIFEXITED(status_)) return "exited with status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return "killed by signal " + std::to_string(WTERMSIG(status_));
    return "ended";
}

// ---- XServer --------------------------------------------------------------

XServer::XServer(const WorkFolder& folder, int width, int height) : folder_(folder) {
    // Xvfb picks a free display itself and writes its number and a newline to the descriptor named
    // by -displayfd. The write end is therefore passed as keepFd, or the child would close it
    // before the exec.
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                             std::to_string(width) + "x" + std::to_string(height) + "x24",
                                             "-nolisten", "tcp", "-noreset"},
                    std::vector<std::string>{}, (folder.path() / "xvfb.log").string(), fds[1]);
    ::close(fds[1]);
    // The parent has closed its own write end by now. If Xvfb dies without a word, the read meets
    // the end of the pipe instead of blocking, and the number stays empty.
    std::string number;
    for (char c; ::read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb told no display: " + said());
    display_ = ":" + number;
    // The server tells its number before a client can always reach it: a
    // terminal started at once found no display now and then on a loaded
    // machine. So a client must get through first; -noreset keeps the
    // server from starting afresh when that client leaves, which would
    // refuse the terminal that comes next.
    pollUntil("the X server " + display_, [&]() -> std::optional<bool> {
        // Ends the wait at once with the server's log, rather than polling a dead server for the
        // whole 20 seconds.
        if (!running()) throw std::runtime_error("Xvfb ended: " + said());
        if (std::system(("DISPLAY=" + display_ + " xdotool getdisplaygeometry >/dev/null 2>&1").c_str()) == 0) {
            return true;
        }
        return std::nullopt;
    }, 20s, [this] { return said(); });
}

std::string XServer::said() const {
    return "Xvfb " + display_ + " " + (server_->running() ? std::string("running") : server_->ending()) +
           "; it said: " + logOf(folder_, "xvfb.log");
}

// ---- The kinds of terminal ------------------------------------------------

TerminalKind xterm(bool vt340) {
    return {vt340 ? "xterm -ti vt340" : "xterm", "xterm",
            [vt340](const std::string& title, int columns, int rows) {
                // The words end in -e, which takes the rest of the line as the command; the run
                // appends sh, -c and its script right after them. `vt340` is captured by value,
                // since this function is called after xterm() has returned.
                std::vector<std::string> words{"xterm"};
                if (vt340) words.insert(words.end(), {"-ti", "vt340"});
                words.insert(words.end(), {"-b", "0", "-fn", "6x13", "-geometry",
                                           std::to_string(columns) + "x" + std::to_string(rows) + "+0+0", "-title",
                                           title, "-xrm", "XTerm*cursorBlink: false", "-e"});
                return words;
            },
            {},
            Screenshots::Xwd};
}

TerminalKind kitty() {
    // No configuration of the user's; no padding, bell or blinking; Mesa's
    // software GL, since the test machines have no GPU.
    return {"kitty", "kitty",
            [](const std::string& title, int columns, int rows) {
                // No -e at the end, unlike the other kinds: kitty takes the first word that is no
                // option as the command. The "c" after the sizes makes them cells, so 80 becomes
                // "80c".
                return std::vector<std::string>{
                    "kitty", "--config", "NONE", "--title", title, "-o", "font_size=10",
                    "-o", "initial_window_width=" + std::to_string(columns) + "c",
                    "-o", "initial_window_height=" + std::to_string(rows) + "c",
                    "-o", "remember_window_size=no", "-o", "window_padding_width=0",
                    "-o", "cursor_blink_interval=0", "-o", "enable_audio_bell=no",
                    "-o", "update_check_interval=0", "-o", "confirm_os_window_close=0"};
            },
            {"LIBGL_ALWAYS_SOFTWARE=1", "KITTY_CONFIG_DIRECTORY=/nonexistent"},
            Screenshots::Import};
}

TerminalKind mlterm() {
    return {"mlterm", "mlterm",
            [](const std::string& title, int columns, int rows) {
                return std::vector<std::string>{"mlterm", "--title", title, "--geometry",
                                                std::to_string(columns) + "x" + std::to_string(rows) + "+0+0",
                                                "--sb=false", "--border=0", "--blink=false", "--bel=none",
                                                "--type=xcore", "--fontsize=13", "-e"};
            },
            {},
            Screenshots::Xwd};
}

TerminalKind urxvt() {
    // The two names differ: messages say rxvt-unicode, while the search on the PATH is for urxvt.
    return {"rxvt-unicode", "urxvt",
            [](const std::string& title, int columns, int rows) {
                return std::vector<std::string>{"urxvt", "-title", title, "-geometry",
                                                std::to_string(columns) + "x" + std::to_string(rows) + "+0+0",
                                                "+sb", "-b", "0", "-fn", "6x13", "-bg", "black", "-fg", "white",
                                                "-e"};
            },
            {},
            Screenshots::Xwd};
}

// ---- TerminalRun ----------------------------------------------------------

std::optional<std::string> TerminalRun::missingTool(const TerminalKind& kind) {
    std::vector<std::string> tools{"Xvfb", kind.program, "xdotool"};
    // Must match the commands in shot(): Xwd pipes xwd into xwdtopnm, Import needs only import.
    if (kind.screenshots == Screenshots::Xwd) {
        tools.insert(tools.end(), {"xwd", "xwdtopnm"});
    } else {
        tools.emplace_back("import");
    }
    for (const std::string& tool : tools) {
        if (!onPath(tool)) return tool + " is not installed (tools/test-all installs it)";
    }
    return std::nullopt;
}

TerminalRun::TerminalRun(const WorkFolder& folder, const TerminalKind& kind, const std::vector<std::string>& arguments,
                         const TerminalOptions& options)
    : folder_(folder), kind_(kind), options_(options) {
    // The server must be up before the terminal, which needs its display. On the way out members
    // go in reverse order of declaration, so the terminal ends before its server.
    server_.emplace(folder, kScreenWidth, kScreenHeight);

    // A user starts the program at a prompt, in a terminal that is up and
    // answering. A terminal just started may still be busy with its fonts
    // and first frame, and answer the program's questions after their short
    // wait: so the program starts once the terminal has answered the
    // device attributes.
    std::string command =
        "old=$(stty -g); stty raw -echo min 1; printf '\\033[c'; "
        "while c=$(dd bs=1 count=1 2>/dev/null) && [ -n \"$c\" ] && [ \"$c\" != c ]; do :; done; stty \"$old\"; ";
    // The program is started by a shell that tells its pid and becomes it.
    command += "cd " + quoted(folder.path().string()) + " && sh -c 'echo $$ > halvorin.pid; exec \"$0\" \"$@\"' " +
               quoted(HALVORIN_BINARY);
    // These become "$@" of the inner shell, whose "$0" is the program. Its exec keeps the pid, so
    // the number in halvorin.pid is the program's own and can be signalled.
    for (const std::string& a : arguments) command += " " + quoted(a);
    // The window stays once the program has ended, so that the last
    // screenshot shows what it said last.
    command += "; echo $? > halvorin.status; exec sleep 3600";
    // The window is found again by this title. It goes unquoted into a shell command below, so it
    // must stay free of spaces and shell characters.
    const std::string title = "halvorin-under-test";
    std::vector<std::string> argv = kind.words(title, options.columns, options.rows);
    // The whole script is one argument to sh -c. Its raw mode matters: the terminal's answer ends
    // in "c" with no newline, and a line-buffered tty would hold it back.
    argv.insert(argv.end(), {"sh", "-c", command});

    const char* path = std::getenv("PATH");
    // What the test's own environment would otherwise pass on and change
    // what the program chooses.
    std::vector<std::string> env{"COLORTERM", "TMUX", "HALVORIN_GRAPHICS", "KITTY_WINDOW_ID", "WINDOWID"};
    env.insert(env.end(), {"DISPLAY=" + server_->display(), "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                           "XDG_CACHE_HOME=" + (folder.path() / "cache").string(),
                           "PATH=" + std::string(path ? path : "/usr/bin:/bin")});
    env.insert(env.end(), kind.env.begin(), kind.env.end());
    env.insert(env.end(), options.env.begin(), options.env.end());
    terminal_.emplace(argv, env, (folder.path() / "terminal.log").string());

    window_ = until("the " + kind.name + " window", [&]() -> std::optional<std::string> {
        if (!terminal_->running()) throw std::runtime_error(kind_.name + " ended before its window was found");
        std::string id = x("xdotool search --name " + title + " 2>/dev/null");
        // xdotool prints one id per line; only the first is kept, as window_ is pasted into later
        // commands.
        if (const auto end = id.find('\n'); end != std::string::npos) id.resize(end);
        if (id.empty()) return std::nullopt;
        return id;
    }, 30s);
    // The window's size once it stops changing: some terminals map their
    // window first and size it to the cells after.
    const Pixels first = until("the window at its size", [&]() -> std::optional<Pixels> {
        Pixels a = shot();
        std::this_thread::sleep_for(200ms);
        Pixels b = shot();
        // A width of 0 is a screenshot that failed. Two of those would agree with each other, so
        // they are ruled out first.
        if (a.width == 0 || a.width != b.width || a.height != b.height) return std::nullopt;
        return b;
    }, 20s);
    // Whole pixels, the remainder dropped: 480 x 325 for 80 x 25 cells gives 6 x 13. This holds
    // only because the kinds are started without borders or scroll bars, which would count as
    // cells.
    cellWidth_ = first.width / options.columns;
    cellHeight_ = first.height / options.rows;
}

TerminalRun::~TerminalRun() {
    // First, while the terminal and the server still run: the members are destroyed only after
    // this body.
    endProgram();
    if (!::testing::Test::HasFailure()) return;
    std::cerr << "---- what the run said\n" << said() << "\n";
    // The last screenshot, kept beside the build for a look at what was shown.
    if (lastShot_.width == 0) return;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "terminal";
    // Parameterised tests have slashes in their names, which would otherwise be taken for folders.
    std::replace(name.begin(), name.end(), '/', '-');
    const fs::path folder = fs::path(HALVORIN_BINARY_DIR) / "failed-screenshots";
    // The error_code form does not throw, which a destructor must not do. If the folder cannot be
    // made, fopen fails and the picture is simply not kept.
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path file = folder / (name + ".ppm");
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fprintf(out, "P6\n%d %d\n255\n", lastShot_.width, lastShot_.height);
        for (const auto& c : lastShot_.rgb) {
            const unsigned char bytes[3] = {static_cast<unsigned char>(c[0]), static_cast<unsigned char>(c[1]),
                                            static_cast<unsigned char>(c[2])};
            std::fwrite(bytes, 1, 3, out);
        }
        std::fclose(out);
        std::cerr << "the last screenshot: " << file.string() << "\n";
    }
}

// A program still running is asked to end before its terminal goes, so
// that it removes what it made in TMPDIR as any run that a signal ends.
void TerminalRun::endProgram() const {
    // No pid file means the program never started; a status file means it has ended, and its pid
    // may be in use by another process.
    if (!folder_.exists("halvorin.pid") || folder_.exists("halvorin.status")) return;
    const int pid = std::atoi(folder_.read("halvorin.pid").c_str());
    // A stopped process would keep SIGTERM pending, so SIGCONT follows it.
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return;
    ::kill(pid, SIGCONT);
    // Waits up to 600 times 5 ms, about 3 seconds, until the shell has written the status or the
    // pid is gone; signal 0 only asks whether the process exists.
    for (int k = 0; k < 600 && !folder_.exists("halvorin.status") && ::kill(pid, 0) == 0; ++k) {
        std::this_thread::sleep_for(5ms);
    }
}

Pixels TerminalRun::shot() const {
    // -depth 8 makes import write a maxval of 255, the only one readPpm takes.
    const std::string command = kind_.screenshots == Screenshots::Xwd
                                    ? "xwd -silent -nobdrs -id " + window_ + " 2>/dev/null | xwdtopnm 2>/dev/null"
                                    : "import -silent -window " + window_ + " -depth 8 ppm:- 2>/dev/null";
    if (auto p = readPpm(x(command))) {
        // Set only on success, so that once the window is gone the last good picture is still
        // there for the destructor to save.
        lastShot_ = *p;
        return *p;
    }
    return {};
}

void TerminalRun::key(const std::string& name) const {
    // The focus is set before each key because XTEST keys go to whichever window has it, and no
    // window manager is started here to give it.
    x("xdotool windowfocus --sync " + window_ + " key " + name + " 2>&1");
}

Pixels TerminalRun::settled() const {
    Pixels before = shot();
    return until("the window to stay as it is", [&]() -> std::optional<Pixels> {
        std::this_thread::sleep_for(200ms);
        Pixels now = shot();
        // Failed screenshots are equal to each other too, so the width check keeps a lost window
        // from passing as a still one.
        if (now == before && now.width > 0) return now;
        before = std::move(now);
        return std::nullopt;
    }, 20s);
}

Pixels TerminalRun::reachCatalogue(const std::string& inserted) const {
    until("the catalogue", [&]() -> std::optional<bool> {
        // Looked at before each key, so no further space is sent once the file is there.
        if (folder_.exists("TEMP.POV")) return true;
        if (!terminal_->running()) throw std::runtime_error(kind_.name + " ended");
        if (folder_.exists("halvorin.status")) throw std::runtime_error("the program ended");
        key("space");
        return std::nullopt;
    }, 45s);
    key("Return");
    until("the insert", [&]() -> std::optional<bool> {
        // The file can be ahead of the screen, which is why settled() follows.
        if (folder_.read("TEMP.POV").find(inserted) != std::string::npos) return true;
        return std::nullopt;
    }, 15s);
    return settled();
}

std::string TerminalRun::said() const {
    // Tests terminal_ before use, since it is empty until the constructor has started the
    // terminal; server_ is guarded likewise below.
    std::string out = kind_.name + " " + (terminal_ && terminal_->running() ? std::string("running")
                                           : terminal_ ? terminal_->ending() : std::string("not started"));
    out += "; it said: " + logOf(folder_, "terminal.log");
    out += "\nthe program's exit status: " + (folder_.exists("halvorin.status") ? folder_.read("halvorin.status")
                                                                                 : std::string("none (still running)\n"));
    if (server_) out += server_->said();
    return out;
}

std::string TerminalRun::x(const std::string& command) const {
    // The assignment reaches only the first command of a pipeline, so the X client must come
    // first, as xwd does before xwdtopnm.
    return commandOutput("DISPLAY=" + server_->display() + " " + command);
}

}  // namespace halvorin::e2e
