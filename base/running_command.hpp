// Process control in one place: the child the program is waiting for (the
// command runner's interpreter, a preview's POV-Ray, the background render),
// named by its starter and ended, stopped and continued by the signal
// handlers (console/signal_handlers.cpp), which call what is registered
// here and nothing else of the processes.
//
// Three things undo what the program has done when a signal ends it, in
// this order, each for one kind of thing:
// - this slot, the processes: the running child and its whole process
//   group are ended (the signal passed on, SIGKILL after a second) and
//   waited for; the program is the subreaper of what its children start,
//   so nothing they leave goes to init;
// - the cleanup table (base/cleanup_registry.hpp), the files: the channels'
//   pending output, a copy's temporary file, a render's folder;
// - the restore bytes and the user's modes (console/signal_state.hpp), the
//   terminal: the display state the program set, then the modes it found.
// The normal end undoes each the ordinary way: ChildProcess ends its group
// when it goes, the owners of the table's entries remove their files, the
// terminal's modes are undone by the console.
#pragma once

#include "base/child_process.hpp"

#include <sys/types.h>

namespace halvorin {

// Makes the program the subreaper of its children's descendants: an orphan
// of theirs comes to the program, not to init, so that ending a child can
// wait for all of it.
void becomeSubreaper();

// The child the program is waiting for: its process id and how it stands to
// the program's process group (ChildOptions::Group). Named while signals are
// held back (ChildProcess::start's started()), cleared once it is waited for.
void setRunningCommand(pid_t pid, ChildOptions::Group group);
void clearRunningCommand();
// 0 when none.
pid_t runningCommandPid();
ChildOptions::Group runningCommandGroup();

// Async-signal-safe, for the handlers:
// ends the running child and everything in its group: `forward` passed on
// (with a SIGCONT, in case it is stopped), up to a second for them to end,
// then SIGKILL; a group that had the terminal gives it back to the program;
void endRunningCommand(int forward);
// stops it with the program (a session of its own, an orphaned process
// group that ignores SIGTSTP, is sent SIGSTOP);
void stopRunningCommand();
// continues it, giving it the terminal back when it had it.
void continueRunningCommand();

}  // namespace halvorin
