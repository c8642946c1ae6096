// The program's signal handlers: every signal that ends the program ends the
// running command (base/running_command.hpp, which says which of the three
// ends undoes what), runs the cleanup table (base/cleanup_registry.hpp) and
// gives the terminal back; the stop signals give the terminal back
// before the stop; a resize and a continue wake the key wait.
#pragma once

#include <sys/types.h>

namespace halvorin {

// Installs the handlers: every signal whose default action ends the process
// (SIGTERM, SIGHUP, SIGINT, SIGQUIT, the crash signals, SIGUSR1, SIGALRM,
// SIGXCPU, the real-time signals and the rest) gives the terminal back, ends
// a running command, runs the cleanup table and dies of the signal; the stop signals give the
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
// The command's group was stopped from the keyboard (Ctrl-Z while it has
// the terminal): the program takes the terminal and stops too, so that its
// shell sees the job stopped; continued, it gives the command the terminal
// and a SIGCONT.
void stopWithCommand();

}  // namespace halvorin
