// The POSIX edge of the console: terminal modes, size, reading keys without
// waiting, sleeping until input or a resize, and giving the terminal back on
// every way out, signals included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>

namespace halvorin {

struct TerminalSize {
    int rows = 0;
    int columns = 0;
};

class Terminal {
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool inputIsTerminal() const { return inputTty_; }
    bool outputIsTerminal() const { return outputTty_; }
    std::optional<TerminalSize> size() const;

    // Raw mode on standard input: no echo, no canonical lines, no signals
    // from the keyboard (Ctrl-C arrives as byte 3), no flow control.
    void enterRaw();
    // The user's own modes back, without flushing keys typed ahead.
    void leaveRaw();

    // The bytes that restore the display, sent by the signal handlers.
    void setRestoreSequence(std::string_view bytes);

    // Bytes of standard input that are waiting now; never blocks.
    std::string readAvailable();
    // The terminal hung up: reads find nothing any more.
    bool inputEnded() const { return inputEnded_; }
    // One byte of standard input, blocking; nothing at end of input.
    std::optional<std::uint8_t> readByte();
    // Sleeps until input is waiting, a resize happens, or timeoutMs passes
    // (negative: no limit). True when input is waiting.
    bool waitForInput(int timeoutMs);
    // The same, waking also when descriptor `other` has something to read
    // or has been closed at its other end.
    bool waitForInputOr(int other, int timeoutMs);
    // True once after each resize signal.
    bool takeResize();
    // True once after the program was continued after a stop.
    bool takeContinue();
    // Raw mode again after a stop, when the program is in the foreground;
    // false when it is not (it then leaves the terminal alone).
    bool resumeRaw();

    void write(std::string_view bytes);
    void writeError(std::string_view bytes);
    static std::int64_t nowMs();

private:
    bool inputTty_;
    bool outputTty_;
    bool raw_ = false;
    termios rawModes_{};
    bool inputEnded_ = false;
};

// Called from the signal handler before the terminal is restored; must be
// async-signal-safe. The channel layer registers its emergency flush here.
using EmergencyAction = void (*)(void* context);
void setEmergencyAction(EmergencyAction action, void* context);

// A child process (a renderer) that the handlers of the ending signals kill
// before the program dies, so it does not run on alone; 0: none.
void setChildToEnd(int pid);

// Installs the handlers for SIGTERM, SIGHUP, SIGINT, SIGQUIT and the crash
// signals, ignores SIGXFSZ and SIGPIPE, and watches SIGWINCH and SIGCONT.
void installSignalHandlers();

}  // namespace halvorin
