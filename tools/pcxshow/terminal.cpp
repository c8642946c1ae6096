// Raw mode, the key wait and the restore on every way out, including signals.
#include "tools/pcxshow/terminal.hpp"

#include "base/posix_file.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace halvorin {
namespace {

// What the signal handler needs; it may only read these.
struct RestoreState {
    termios saved{};
    volatile std::sig_atomic_t rawMode = 0;
    volatile std::sig_atomic_t drawn = 0;
    const char* closing = nullptr;
    std::size_t closingLength = 0;
};
RestoreState restoreState;

constexpr int kHandledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A failed write to the terminal is passed over: there is nowhere to report it.
void writeOut(const char* bytes, std::size_t length) { static_cast<void>(writeAll(STDOUT_FILENO, bytes, length)); }

// Async-signal-safe: write and tcsetattr only. After a hangup the terminal
// is gone, so nothing is written to it.
void onSignal(int signal) {
    if (restoreState.drawn != 0 && signal != SIGHUP) {
        writeOut(restoreState.closing, restoreState.closingLength);
    }
    if (restoreState.rawMode != 0) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &restoreState.saved);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kHandledSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : kHandledSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

// Keys are read without echo, without line editing and without the keyboard
// signals, so that Ctrl-C ends the show like any other key.
bool enterRawMode() {
    if (::tcgetattr(STDIN_FILENO, &restoreState.saved) != 0) {
        return false;
    }
    termios raw = restoreState.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    restoreState.rawMode = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        restoreState.rawMode = 0;
        return false;
    }
    return true;
}

void leaveRawMode() {
    if (restoreState.rawMode != 0) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &restoreState.saved);
        restoreState.rawMode = 0;
    }
}

// Returns on a key (whose bytes are consumed, a whole escape sequence with
// them), at the end of input, or when waitMs have passed.
void waitForKey(int waitMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready > 0 && (input.revents & POLLIN) != 0) {
            char key[64];
            [[maybe_unused]] const ssize_t got = ::read(STDIN_FILENO, key, sizeof key);
        }
        return;
    }
}

}  // namespace

void showOnTerminal(std::string_view frame, std::string_view closing, int waitMs) {
    restoreState.closing = closing.data();
    restoreState.closingLength = closing.size();
    installHandlers();
    // Without a terminal on standard input there is nobody to press a key,
    // so the picture is not held at all: a script that runs the viewer with
    // its input redirected never stalls. Only a terminal gets the pause.
    const bool waiting = ::isatty(STDIN_FILENO) != 0 && enterRawMode();
    restoreState.drawn = 1;
    writeOut(frame.data(), frame.size());
    if (waiting) {
        waitForKey(waitMs);
    }
    writeOut(closing.data(), closing.size());
    restoreState.drawn = 0;
    leaveRawMode();
}

}  // namespace halvorin
