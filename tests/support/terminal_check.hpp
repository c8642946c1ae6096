// Whether a run gave the terminal back whole: a pane command that records the
// terminal's modes and the exit status around the program, and the checks on
// what it leaves.
#pragma once

#include "support/halvorin_run.hpp"
#include "support/tmux_session.hpp"

#include <string>
#include <vector>

namespace halvorin::e2e {

// The pane's command around the program (a RunOptions prefix): the
// terminal's modes before and after it in before.modes and after.modes, its
// exit status in after.status, then 40 numbered lines, a line of 100 W and
// LAST, which fill the whole screen only when the scroll region and autowrap
// were given back. No core files: several signals dump core.
extern const std::vector<std::string> kAfterwards;

// The terminal's modes after the program are those before it.
void expectModesGivenBack(const WorkFolder& folder);

// The screen that kAfterwards leaves when the terminal was given back whole:
// its lines scrolled through all 25 rows, the 100 W wrapped at column 80.
void expectScreenGivenBack(TmuxSession& session);

// Both: the modes and the screen.
void expectTerminalGivenBack(TmuxSession& session, const WorkFolder& folder);

}  // namespace halvorin::e2e
