// The stop itself: the report at the console's cursor, the end-of-run
// actions, the key prompt when a person is at the console, the console's
// end of run. The program's top calls these after catching the failure.
#pragma once

#include "console/console.hpp"
#include "sysio/fatal.hpp"

#include <string_view>

namespace halvorin {

// Exit statuses of a run.
inline constexpr int ExitNormal = 0;
inline constexpr int ExitFailure = 1;   // a fatal report or a break
inline constexpr int ExitStartup = 2;   // the run could not begin

// Writes "<message> in module HALVORIN at address XXXX:XXXX" on a line of
// its own, then ends the run; returns the exit status.
int fatalStop(Console& console, const FatalError& failure);
// Writes "*Break*" where the cursor stands, then ends the run.
int breakStop(Console& console);
// One line on standard output, nothing touched; returns the exit status.
int startupFailure(Console& console, std::string_view message);

}  // namespace halvorin
