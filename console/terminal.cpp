// termios, poll(2), signals and the emergency restore of the terminal.
#include "console/terminal.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace halvorin {

namespace {

// State the signal handlers read. Written only outside handlers, before the
// matching handler can need it.
struct Emergency {
    volatile sig_atomic_t rawActive = 0;
    termios saved{};
    std::array<char, 128> restore{};
    volatile sig_atomic_t restoreLength = 0;
    EmergencyAction action = nullptr;
    void* context = nullptr;
    volatile sig_atomic_t child = 0;
    int wakeRead = -1;
    int wakeWrite = -1;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
};

Emergency emergency;

void writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

extern "C" void onFatalSignal(int sig) {
    const int savedErrno = errno;
    if (emergency.action) emergency.action(emergency.context);
    if (emergency.child > 0) ::kill(static_cast<pid_t>(emergency.child), SIGKILL);
    if (emergency.rawActive) {
        if (sig != SIGHUP) writeAll(STDOUT_FILENO, emergency.restore.data(), static_cast<std::size_t>(emergency.restoreLength));
        ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.saved);
        emergency.rawActive = 0;
    }
    ::signal(sig, SIG_DFL);
    errno = savedErrno;
    ::raise(sig);
}

// SIGWINCH and SIGCONT only leave a note and wake the key wait.
extern "C" void onWake(int sig) {
    const int savedErrno = errno;
    if (sig == SIGWINCH) emergency.resized = 1;
    if (sig == SIGCONT) emergency.continued = 1;
    if (emergency.wakeWrite >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(emergency.wakeWrite, &b, 1);
    }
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

}  // namespace

void setEmergencyAction(EmergencyAction action, void* context) {
    emergency.action = nullptr;
    emergency.context = context;
    emergency.action = action;
}

void setChildToEnd(int pid) { emergency.child = pid; }

void installSignalHandlers() {
    makeWakePipe();
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&sa.sa_mask, sig);
    sa.sa_handler = onFatalSignal;
    sa.sa_flags = 0;  // the handler puts the default back itself
    for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        ::sigaction(sig, &sa, nullptr);
    }
    struct sigaction wake {};
    sigemptyset(&wake.sa_mask);
    wake.sa_handler = onWake;
    wake.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &wake, nullptr);
    ::sigaction(SIGCONT, &wake, nullptr);
    // A file size limit becomes a "Disk full" report, not a death.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
}

Terminal::Terminal()
    : inputTty_(::isatty(STDIN_FILENO) == 1), outputTty_(::isatty(STDOUT_FILENO) == 1) {
    makeWakePipe();
}

Terminal::~Terminal() { leaveRaw(); }

std::optional<TerminalSize> Terminal::size() const {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return std::nullopt;
    return TerminalSize{ws.ws_row, ws.ws_col};
}

void Terminal::enterRaw() {
    if (!inputTty_ || raw_) return;
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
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
    emergency.saved = saved;
    emergency.rawActive = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    rawModes_ = raw;
    raw_ = true;
}

bool Terminal::resumeRaw() {
    // Stopped from outside, a shell may have put its own modes back; a
    // program continued in the background must not touch the terminal.
    if (!inputTty_ || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return false;
    if (raw_) ::tcsetattr(STDIN_FILENO, TCSANOW, &rawModes_);
    return true;
}

void Terminal::leaveRaw() {
    if (!raw_) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.saved);
    emergency.rawActive = 0;
    raw_ = false;
}

void Terminal::setRestoreSequence(std::string_view bytes) {
    const auto n = std::min(bytes.size(), emergency.restore.size());
    emergency.restoreLength = 0;
    std::memcpy(emergency.restore.data(), bytes.data(), n);
    emergency.restoreLength = static_cast<sig_atomic_t>(n);
}

std::string Terminal::readAvailable() {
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

std::optional<std::uint8_t> Terminal::readByte() {
    for (;;) {
        unsigned char b = 0;
        const ssize_t n = ::read(STDIN_FILENO, &b, 1);
        if (n == 1) return b;
        if (n < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

bool Terminal::waitForInput(int timeoutMs) { return waitForInputOr(-1, timeoutMs); }

bool Terminal::waitForInputOr(int other, int timeoutMs) {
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

bool Terminal::takeResize() {
    if (!emergency.resized) return false;
    emergency.resized = 0;
    return true;
}

bool Terminal::takeContinue() {
    if (!emergency.continued) return false;
    emergency.continued = 0;
    return true;
}

void Terminal::write(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes.data(), bytes.size()); }

void Terminal::writeError(std::string_view bytes) { writeAll(STDERR_FILENO, bytes.data(), bytes.size()); }

std::int64_t Terminal::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace halvorin
