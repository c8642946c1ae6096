// What the terminal and the signal handlers share, inside the console only:
// the terminal's state that a handler gives back, the wake pipe of the key
// wait, and the command being waited for. Written only outside handlers,
// before the handler that needs it can run.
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
    volatile sig_atomic_t commandPid = 0;    // the command being waited for, 0: none
    volatile sig_atomic_t commandGroup = 0;  // a CommandGroup
    struct sigaction onStop {};              // put back after each stop
};

extern SignalState signalState;

// The pipe a handler writes a byte to, to wake the key wait; made once.
void makeWakePipe();

}  // namespace halvorin
