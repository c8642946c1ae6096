// termios, poll(2), signals and the emergency restore of the terminal.
#include "console/terminal.hpp"

#include "base/posix_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace halvorin {

namespace {

// State the signal handlers read. Written only outside handlers, before the
// matching handler can need it.
struct Emergency {
    volatile sig_atomic_t active = 0;      // the program's display state (and raw modes) in force
    volatile sig_atomic_t modesSaved = 0;  // saved holds the user's modes
    termios saved{};
    std::array<char, 128> restore{};
    volatile sig_atomic_t restoreLength = 0;
    EmergencyAction action = nullptr;
    void* context = nullptr;
    int wakeRead = -1;
    int wakeWrite = -1;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    volatile sig_atomic_t commandPid = 0;       // the command being waited for, 0: none
    volatile sig_atomic_t commandGroup = 0;     // a CommandGroup
    struct sigaction onStop {};                 // put back after each stop
};

Emergency emergency;

// Asynchronous signals whose default action ends the process; the real-time
// signals join them at run time. Glibc keeps the first two real-time signals
// for itself and refuses handlers for them.
constexpr std::array kEndingSignals{
    SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Signals the program's own faults raise: always handled.
constexpr std::array kCrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr std::array kStopSignals{SIGTSTP, SIGTTIN, SIGTTOU};

void wake() {
    if (emergency.wakeWrite >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(emergency.wakeWrite, &b, 1);
    }
}

// The program's process group has the terminal (or nobody can tell).
bool inForeground() {
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground < 0 || foreground == ::getpgrp();
}

// The display's restore bytes (not after a hangup: the terminal is gone) and
// the user's modes. Async-signal-safe.
void giveTerminalBack(int sig) {
    // A failed write is passed over: a handler has nowhere to report it.
    if (sig != SIGHUP) {
        static_cast<void>(writeAll(STDOUT_FILENO, emergency.restore.data(),
                                   static_cast<std::size_t>(emergency.restoreLength)));
    }
    if (emergency.modesSaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.saved);
}

// Ends the running command and everything in its group: the signal passed
// on (with a SIGCONT, in case it is stopped), up to a second for them to
// end, then SIGKILL; the terminal's foreground back to the program.
// Async-signal-safe; the handlers' mask holds SIGTTOU back.
void endCommand(int forward) {
    const pid_t pid = emergency.commandPid;
    if (pid <= 0) return;
    const auto kind = static_cast<CommandGroup>(emergency.commandGroup);
    const pid_t target = kind != CommandGroup::Program ? -pid : pid;
    ::kill(target, forward);
    ::kill(target, SIGCONT);
    // The program is the subreaper of what its commands start, so every
    // member of the group is its child or a child's descendant: the group is
    // gone when no child of the program is left in it.
    const auto reapedAll = [&] {
        int status = 0;
        pid_t r = 0;
        while ((r = ::waitpid(target, &status, WNOHANG)) > 0) {
        }
        return r < 0 && errno == ECHILD;
    };
    bool gone = false;
    for (int wait = 0; wait < 100 && !(gone = reapedAll()); ++wait) ::poll(nullptr, 0, 10);
    if (!gone) {
        ::kill(target, SIGKILL);
        int status = 0;
        while (::waitpid(target, &status, 0) > 0 || errno == EINTR) {
        }
    }
    if (kind == CommandGroup::Foreground && ::tcgetpgrp(STDIN_FILENO) == pid) {
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    }
    emergency.commandPid = 0;
}

// A session of its own is an orphaned process group, which ignores SIGTSTP:
// it is stopped with SIGSTOP.
void stopCommand() {
    const pid_t pid = emergency.commandPid;
    if (pid <= 0) return;
    switch (static_cast<CommandGroup>(emergency.commandGroup)) {
    case CommandGroup::Program: ::kill(pid, SIGTSTP); break;
    case CommandGroup::Foreground: ::kill(-pid, SIGTSTP); break;
    case CommandGroup::Session: ::kill(-pid, SIGSTOP); break;
    }
}

// Async-signal-safe.
void continueCommand() {
    const pid_t pid = emergency.commandPid;
    if (pid <= 0) return;
    const auto kind = static_cast<CommandGroup>(emergency.commandGroup);
    if (kind == CommandGroup::Foreground && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
        ::tcsetpgrp(STDIN_FILENO, pid);
    }
    ::kill(kind != CommandGroup::Program ? -pid : pid, SIGCONT);
}

extern "C" void onFatalSignal(int sig) {
    const int savedErrno = errno;
    const bool commandRan = emergency.commandPid > 0;
    // A hangup is passed on as a hangup, every other signal as SIGTERM.
    // It is gone (a preview's renderer too) before the emergency action
    // removes what it worked on.
    endCommand(sig == SIGHUP ? SIGHUP : SIGTERM);
    if (emergency.action) emergency.action(emergency.context);
    // A command may have left modes of its own behind.
    if (emergency.active || commandRan) giveTerminalBack(sig);
    emergency.active = 0;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    errno = savedErrno;
    ::raise(sig);
}

// SIGTSTP, SIGTTIN, SIGTTOU: the terminal back as before the run, a running
// command stopped too, then the stop itself. Continued, the main loop takes
// raw mode back and repaints (the SIGCONT handler, or the note below when
// the stop was refused: an orphaned process group is not stopped).
extern "C" void onStopSignal(int sig) {
    const int savedErrno = errno;
    stopCommand();
    const bool gaveBack = emergency.active && inForeground();
    if (gaveBack) {
        giveTerminalBack(sig);
        emergency.active = 0;
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigset_t old;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, &old);
    ::raise(sig);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ::sigaction(sig, &emergency.onStop, nullptr);
    continueCommand();
    if (gaveBack) {
        emergency.continued = 1;
        wake();
    }
    errno = savedErrno;
}

// SIGWINCH and SIGCONT only leave a note and wake the key wait.
extern "C" void onWake(int sig) {
    const int savedErrno = errno;
    if (sig == SIGWINCH) emergency.resized = 1;
    if (sig == SIGCONT) emergency.continued = 1;
    wake();
    errno = savedErrno;
}

void makeWakePipe() {
    if (emergency.wakeRead >= 0) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    emergency.wakeRead = fds[0];
    emergency.wakeWrite = fds[1];
}

template <typename Each>
void forEachEndingSignal(Each each) {
    for (const int sig : kEndingSignals) each(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}

// Installs a handler unless the program was started with the signal ignored
// (nohup, a shell without job control): that choice is the user's.
void handleUnlessIgnored(int sig, const struct sigaction& action) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    ::sigaction(sig, &action, nullptr);
}

}  // namespace

void setEmergencyAction(EmergencyAction action, void* context) {
    emergency.action = nullptr;
    emergency.context = context;
    emergency.action = action;
}

void installSignalHandlers() {
    makeWakePipe();
#ifdef __linux__
    // Orphans of a command's shell come to the program, not to init, so
    // ending a command can wait for all of it and reap it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    // No handler is interrupted by another asynchronous one, and none is
    // stopped by SIGTTOU while it puts the terminal back.
    sigset_t mask;
    sigemptyset(&mask);
    forEachEndingSignal([&](int sig) { sigaddset(&mask, sig); });
    for (const int sig : kStopSignals) sigaddset(&mask, sig);
    sigaddset(&mask, SIGWINCH);
    sigaddset(&mask, SIGCONT);

    struct sigaction fatal {};
    fatal.sa_mask = mask;
    fatal.sa_handler = onFatalSignal;
    fatal.sa_flags = 0;  // the handler puts the default back itself
    forEachEndingSignal([&](int sig) { handleUnlessIgnored(sig, fatal); });
    for (const int sig : kCrashSignals) ::sigaction(sig, &fatal, nullptr);

    emergency.onStop.sa_mask = mask;
    emergency.onStop.sa_handler = onStopSignal;
    emergency.onStop.sa_flags = SA_RESTART;
    for (const int sig : kStopSignals) handleUnlessIgnored(sig, emergency.onStop);

    struct sigaction watch {};
    sigemptyset(&watch.sa_mask);
    watch.sa_handler = onWake;
    watch.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &watch, nullptr);
    ::sigaction(SIGCONT, &watch, nullptr);
    // A file size limit becomes a "Disk full" report, not a death; a write
    // to a closed pipe fails like any other write.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
}

void giveTerminalBackNow() {
    if (!emergency.active) return;
    giveTerminalBack(SIGTERM);
    emergency.active = 0;
}

bool programHasForeground() { return ::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

void takeForegroundBack() {
    // Only from the command's group or a group that has ended: never from a
    // shell that took the terminal while the program was in the background.
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    if (foreground < 0 || foreground == ::getpgrp()) return;
    const bool fromCommand =
        foreground == emergency.commandPid && emergency.commandGroup == static_cast<int>(CommandGroup::Foreground);
    if (!fromCommand && !(::kill(-foreground, 0) < 0 && errno == ESRCH)) return;
    // From a background group the change would raise SIGTTOU.
    sigset_t ttou;
    sigset_t old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old);
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void setRunningCommand(pid_t pid, CommandGroup group) {
    emergency.commandPid = 0;
    emergency.commandGroup = static_cast<int>(group);
    emergency.commandPid = pid;
}

void clearRunningCommand() { emergency.commandPid = 0; }

void stopWithCommand() {
    takeForegroundBack();
    // The stop handler stops the program and, once it is continued, gives
    // the command the terminal and a SIGCONT. Without job control above the
    // program (SIGTSTP ignored) nothing stops: the command goes on at once.
    ::raise(SIGTSTP);
    continueCommand();
}

PosixTerminal::PosixTerminal()
    : inputTty_(::isatty(STDIN_FILENO) == 1), outputTty_(::isatty(STDOUT_FILENO) == 1) {
    makeWakePipe();
}

PosixTerminal::~PosixTerminal() { leaveRaw(); }

std::optional<TerminalSize> PosixTerminal::size() const {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return std::nullopt;
    return TerminalSize{ws.ws_row, ws.ws_col, ws.ws_xpixel, ws.ws_ypixel};
}

void PosixTerminal::enterRaw() {
    if (raw_) return;
    raw_ = true;
    if (inputTty_) {
        termios saved{};
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios raw = saved;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON  // keys one by one, not lines
                                                  | ECHO  // the program draws what it wants
                                                  | ISIG  // Ctrl-C and Ctrl-\ are keys, not signals
                                                  | IEXTEN);  // Ctrl-V and Ctrl-O are keys too
            raw.c_iflag &= ~static_cast<tcflag_t>(IXON      // Ctrl-S and Ctrl-Q are keys
                                                  | ICRNL   // Enter stays 13
                                                  | INLCR | IGNCR | ISTRIP | BRKINT);
            raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // every line end is written explicitly
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            emergency.modesSaved = 0;
            emergency.saved = saved;
            emergency.modesSaved = 1;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            rawModes_ = raw;
            modesRaw_ = true;
        }
    }
    // From here on a signal gives the display and the modes back.
    emergency.active = 1;
}

bool PosixTerminal::resumeRaw() {
    // Stopped from outside, a shell may have put its own modes back; a
    // program continued in the background must not touch the terminal.
    if (!inputTty_ || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return false;
    if (modesRaw_) ::tcsetattr(STDIN_FILENO, TCSANOW, &rawModes_);
    if (raw_) emergency.active = 1;
    return true;
}

void PosixTerminal::leaveRaw() {
    if (!raw_) return;
    if (modesRaw_) ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.saved);
    emergency.active = 0;
    raw_ = false;
    modesRaw_ = false;
}

void PosixTerminal::setRestoreSequence(std::string_view bytes) {
    const auto n = std::min(bytes.size(), emergency.restore.size());
    emergency.restoreLength = 0;
    std::memcpy(emergency.restore.data(), bytes.data(), n);
    emergency.restoreLength = static_cast<sig_atomic_t>(n);
}

std::string PosixTerminal::readAvailable() {
    std::string bytes;
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
        std::array<char, 256> buffer{};
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) inputEnded_ = true;
        if (n <= 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < buffer.size()) break;
    }
    return bytes;
}

std::optional<std::uint8_t> PosixTerminal::readByte() {
    for (;;) {
        unsigned char b = 0;
        const ssize_t n = ::read(STDIN_FILENO, &b, 1);
        if (n == 1) return b;
        if (n < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

bool PosixTerminal::waitForInputOr(int other, int timeoutMs) {
    // A negative descriptor is left out by poll(2).
    std::array<pollfd, 3> fds{{{STDIN_FILENO, POLLIN, 0}, {emergency.wakeRead, POLLIN, 0}, {other, POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready <= 0) return false;
    if (fds[1].revents & POLLIN) {
        std::array<char, 64> drain{};
        while (::read(emergency.wakeRead, drain.data(), drain.size()) > 0) {
        }
    }
    return (fds[0].revents & (POLLIN | POLLHUP)) != 0;
}

bool PosixTerminal::takeResize() {
    if (!emergency.resized) return false;
    emergency.resized = 0;
    return true;
}

bool PosixTerminal::takeContinue() {
    if (!emergency.continued) return false;
    emergency.continued = 0;
    return true;
}

// A write to a terminal or stream that is gone is passed over: there is
// nowhere left to report it.
void PosixTerminal::write(std::string_view bytes) {
    static_cast<void>(writeAll(STDOUT_FILENO, bytes.data(), bytes.size()));
}

void PosixTerminal::writeError(std::string_view bytes) {
    static_cast<void>(writeAll(STDERR_FILENO, bytes.data(), bytes.size()));
}

std::int64_t PosixTerminal::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void PosixTerminal::sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace halvorin
