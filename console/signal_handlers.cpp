// The signal handlers: the terminal given back on every way out, the
// cleanup table run, the running command (base/running_command.hpp) ended
// or stopped with the program, and the wake of the key wait on a resize or
// a continue.
#include "console/signal_handlers.hpp"

#include "base/cleanup_registry.hpp"
#include "base/posix_file.hpp"
#include "base/running_command.hpp"
#include "console/signal_state.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace halvorin {

SignalState signalState;

namespace {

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
    if (signalState.wakeWrite >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(signalState.wakeWrite, &b, 1);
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
        static_cast<void>(writeAll(STDOUT_FILENO, signalState.restore.data(),
                                   static_cast<std::size_t>(signalState.restoreLength)));
    }
    if (signalState.modesSaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &signalState.saved);
}

extern "C" void onFatalSignal(int sig) {
    const int savedErrno = errno;
    const bool commandRan = runningCommandPid() > 0;
    // A hangup is passed on as a hangup, every other signal as SIGTERM.
    // It is gone (a preview's renderer too) before the cleanup table's
    // owners remove what it worked on.
    endRunningCommand(sig == SIGHUP ? SIGHUP : SIGTERM);
    runCleanups();
    // A command may have left modes of its own behind.
    if (signalState.active || commandRan) giveTerminalBack(sig);
    signalState.active = 0;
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
    stopRunningCommand();
    const bool gaveBack = signalState.active && inForeground();
    if (gaveBack) {
        giveTerminalBack(sig);
        signalState.active = 0;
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
    ::sigaction(sig, &signalState.onStop, nullptr);
    continueRunningCommand();
    if (gaveBack) {
        signalState.continued = 1;
        wake();
    }
    errno = savedErrno;
}

// SIGWINCH and SIGCONT only leave a note and wake the key wait.
extern "C" void onWake(int sig) {
    const int savedErrno = errno;
    if (sig == SIGWINCH) signalState.resized = 1;
    if (sig == SIGCONT) signalState.continued = 1;
    wake();
    errno = savedErrno;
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

void makeWakePipe() {
    if (signalState.wakeRead >= 0) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    signalState.wakeRead = fds[0];
    signalState.wakeWrite = fds[1];
}

void installSignalHandlers() {
    makeWakePipe();
    // Orphans of a command's shell or of POV-Ray come to the program, not
    // to init, so ending a command can wait for all of it and reap it.
    becomeSubreaper();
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

    signalState.onStop.sa_mask = mask;
    signalState.onStop.sa_handler = onStopSignal;
    signalState.onStop.sa_flags = SA_RESTART;
    for (const int sig : kStopSignals) handleUnlessIgnored(sig, signalState.onStop);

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
    if (!signalState.active) return;
    giveTerminalBack(SIGTERM);
    signalState.active = 0;
}

bool programHasForeground() { return ::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

void takeForegroundBack() {
    // Only from the command's group or a group that has ended: never from a
    // shell that took the terminal while the program was in the background.
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    if (foreground < 0 || foreground == ::getpgrp()) return;
    const bool fromCommand =
        foreground == runningCommandPid() && runningCommandGroup() == ChildOptions::Group::Foreground;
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

void stopWithCommand() {
    takeForegroundBack();
    // The stop handler stops the program and, once it is continued, gives
    // the command the terminal and a SIGCONT. Without job control above the
    // program (SIGTSTP ignored) nothing stops: the command goes on at once.
    ::raise(SIGTSTP);
    continueRunningCommand();
}

}  // namespace halvorin
