// The POSIX edge of the console: terminal modes, size, reading keys without
// waiting, sleeping until input or a resize. What the signal handlers give
// back is in console/signal_handlers.hpp.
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

}  // namespace halvorin
