// What the terminal and the signal handlers share, inside the console only:
// the terminal's state that a handler gives back and the wake pipe of the
// key wait (the running command is base/running_command.hpp's). Written
// only outside handlers, before the handler that needs it can run.
#pragma once

#include <array>
#include <csignal>
#include <termios.h>

namespace halvorin {

struct SignalState {
    volatile sig_atomic_t active = 0;      // the program's display state (and raw modes) in force
    volatile sig_atomic_t modesSaved = 0;  // saved holds the user's modes
    termios saved{};
    std::array<char, 128> restore{};
    volatile sig_atomic_t restoreLength = 0;
    int wakeRead = -1;
    int wakeWrite = -1;
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    struct sigaction onStop {};              // put back after each stop
};

extern SignalState signalState;

// The pipe a handler writes a byte to, to wake the key wait; made once.
void makeWakePipe();

}  // namespace halvorin
