// termios and poll(2); the state it shares with the signal handlers.
#include "console/terminal.hpp"

#include "base/posix_file.hpp"
#include "base/signals_held.hpp"
#include "console/signal_state.hpp"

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
#include <thread>
#include <unistd.h>

namespace halvorin {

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
            signalState.modesSaved = 0;
            signalState.saved = saved;
            signalState.modesSaved = 1;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            rawModes_ = raw;
            modesRaw_ = true;
        }
    }
    // From here on a signal gives the display and the modes back.
    signalState.active = 1;
}

bool PosixTerminal::resumeRaw() {
    // Stopped from outside, a shell may have put its own modes back; a
    // program continued in the background must not touch the terminal.
    if (!inputTty_ || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return false;
    if (modesRaw_) ::tcsetattr(STDIN_FILENO, TCSANOW, &rawModes_);
    if (raw_) signalState.active = 1;
    return true;
}

void PosixTerminal::leaveRaw() {
    if (!raw_) return;
    if (modesRaw_) ::tcsetattr(STDIN_FILENO, TCSANOW, &signalState.saved);
    signalState.active = 0;
    raw_ = false;
    modesRaw_ = false;
}

void PosixTerminal::setRestoreSequence(std::string_view bytes) {
    // A signal meanwhile finds the old bytes or the new ones, never none.
    const AllSignalsHeld held;
    const auto n = std::min(bytes.size(), signalState.restore.size());
    signalState.restoreLength = 0;
    std::memcpy(signalState.restore.data(), bytes.data(), n);
    signalState.restoreLength = static_cast<sig_atomic_t>(n);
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
    std::array<pollfd, 3> fds{{{STDIN_FILENO, POLLIN, 0}, {signalState.wakeRead, POLLIN, 0}, {other, POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready <= 0) return false;
    if (fds[1].revents & POLLIN) {
        std::array<char, 64> drain{};
        while (::read(signalState.wakeRead, drain.data(), drain.size()) > 0) {
        }
    }
    return (fds[0].revents & (POLLIN | POLLHUP)) != 0;
}

bool PosixTerminal::takeResize() {
    if (!signalState.resized) return false;
    signalState.resized = 0;
    return true;
}

bool PosixTerminal::takeContinue() {
    if (!signalState.continued) return false;
    signalState.continued = 0;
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
