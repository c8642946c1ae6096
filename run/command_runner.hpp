// Running one command line through the command interpreter.
#pragma once

#include "base/fatal.hpp"
#include "console/console.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

inline constexpr std::size_t kMaxCommandLine = 124;

// The interpreter: the value of the first environment entry that begins
// with "COMSPEC=", else /bin/sh.
std::string interpreterPath(char** environment);
// The interpreter's arguments after its name: "-c" and the line, or none.
std::vector<std::string> commandTail(std::string_view commandLine);

// Lends the console to the interpreter running the command line and takes
// it back when the interpreter has ended. What the command did is not
// looked at; only a line over 124 characters ("Illegal function call") and
// an interpreter that cannot be started ("Illegal function call", or "Out
// of memory") stop the run.
void runCommand(Console& console, std::string_view commandLine, const CallSite& where = CallSite::current());

}  // namespace halvorin
