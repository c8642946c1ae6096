// The POSIX edge of the console: terminal modes, size, reading keys without
// waiting, sleeping until input or a resize, and giving the terminal back on
// every way out, signals included.
#pragma once

#include "console/terminal_port.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>

namespace halvorin {

// The terminal on descriptors 0 and 1 (2 for the bell of a redirected output).
class PosixTerminal final : public TerminalPort {
public:
    PosixTerminal();
    ~PosixTerminal() override;
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    bool inputIsTerminal() const override { return inputTty_; }
    bool outputIsTerminal() const override { return outputTty_; }
    std::optional<TerminalSize> size() const override;

    // Raw mode on standard input: no echo, no canonical lines, no signals
    // from the keyboard (Ctrl-C arrives as byte 3), no flow control. From
    // here on the signal handlers give the terminal back (the display's
    // restore bytes even when standard input is no terminal).
    void enterRaw() override;
    // The user's own modes back, without flushing keys typed ahead.
    void leaveRaw() override;
    // Raw mode again after a stop, when the program is in the foreground;
    // false when it is not (it then leaves the terminal alone).
    bool resumeRaw() override;

    // The bytes that restore the display, sent by the signal handlers.
    void setRestoreSequence(std::string_view bytes) override;

    // Bytes of standard input that are waiting now; never blocks.
    std::string readAvailable() override;
    // The terminal hung up: reads find nothing any more.
    bool inputEnded() const override { return inputEnded_; }
    // One byte of standard input, blocking; nothing at end of input.
    std::optional<std::uint8_t> readByte() override;
    // Sleeps until input is waiting, a resize happens, descriptor `other`
    // has something to read or has been closed at its other end, or
    // timeoutMs passes (negative: no limit). True when input is waiting.
    bool waitForInputOr(int other, int timeoutMs) override;
    // True once after each resize signal.
    bool takeResize() override;
    // True once after the program was continued after a stop.
    bool takeContinue() override;

    void write(std::string_view bytes) override;
    void writeError(std::string_view bytes) override;
    std::int64_t nowMs() const override;
    void sleepMs(int ms) override;

private:
    bool inputTty_;
    bool outputTty_;
    bool raw_ = false;       // the program has the terminal (between enterRaw and leaveRaw)
    bool modesRaw_ = false;  // and standard input is in its raw modes
    termios rawModes_{};
    bool inputEnded_ = false;
};

// Called from the signal handler before the terminal is restored; must be
// async-signal-safe. The channel layer registers its emergency flush here.
using EmergencyAction = void (*)(void* context);
void setEmergencyAction(EmergencyAction action, void* context);

// Installs the handlers: every signal whose default action ends the process
// (SIGTERM, SIGHUP, SIGINT, SIGQUIT, the crash signals, SIGUSR1, SIGALRM,
// SIGXCPU, the real-time signals and the rest) gives the terminal back, ends
// a running command and dies of the signal; the stop signals give the
// terminal back before the stop. SIGXFSZ and SIGPIPE are ignored (a failed
// write reports itself); SIGWINCH and SIGCONT are watched. A terminating or
// stop signal that the program was started with ignored stays ignored.
void installSignalHandlers();

// The terminal back as the signal handlers give it back (the display's
// restore bytes and the user's modes), without allocating: for a failure
// that leaves nothing else to do it with.
void giveTerminalBackNow();

// The terminal's foreground for a command: true when standard input is a
// terminal whose foreground process group is the program's own, so that a
// command may run in a group of its own that has the terminal meanwhile.
bool programHasForeground();
// Gives the terminal's foreground back to the program's process group after
// a command's group had it.
void takeForegroundBack();
// How the command the program waits for stands to the program's process
// group: in it, leading a group of its own that has the terminal meanwhile,
// or leading a session of its own without the terminal.
enum class CommandGroup { Program, Foreground, Session };
// The command the program is waiting for, as the signal handlers see it:
// its process id and its group. While one is set, a signal that ends the
// program first ends the command and all of its group (the signal passed
// on, SIGKILL after a second), and a stop from outside stops the command
// with the program and continues it with the program.
void setRunningCommand(pid_t pid, CommandGroup group);
void clearRunningCommand();
// The command's group was stopped from the keyboard (Ctrl-Z while it has
// the terminal): the program takes the terminal and stops too, so that its
// shell sees the job stopped; continued, it gives the command the terminal
// and a SIGCONT.
void stopWithCommand();

}  // namespace halvorin
