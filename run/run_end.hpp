// How a run ends. One function steers a run: it holds the catch chain that
// turns every way out (the normal end, a fatal error, a break, a start that
// could not begin, memory running out) into the console's end and an exit
// status. The stops themselves: the report at the console's cursor, the
// channels closed, the key prompt when a person is at the console, the
// console's end of run.
#pragma once

#include "base/exit_status.hpp"
#include "base/fatal.hpp"
#include "console/console.hpp"
#include "sysio/channels.hpp"

#include <functional>
#include <string_view>

namespace halvorin {

// What a run is and how its normal end is judged.
struct RunPlan {
    // The stages; they end the run by returning or by ProgramEnd.
    std::function<void()> stages;
    // The exit status of a normal end, asked after the console's end.
    std::function<int()> normalStatus = [] { return kExitNormal; };
    // The channels closed at every end of the run, before the console's end;
    // none when the run opens no files.
    Channels* channels = nullptr;
    // Memory running out: the fatal stop with "Out of memory" when true;
    // otherwise the console's end and "halvorin: out of memory" on standard
    // error, status 1 (a run without the program's own screen).
    bool outOfMemoryStops = true;
};

// Runs the stages on the console and ends the run whichever way they end;
// returns the exit status.
int runToEnd(Console& console, const RunPlan& run);

// Writes "<message> in module HALVORIN at address XXXX:XXXX" on a line of
// its own, then ends the run; returns the exit status.
int fatalStop(Console& console, Channels* channels, const FatalError& failure);
// Writes "*Break*" where the cursor stands, then ends the run.
int breakStop(Console& console, Channels* channels);
// A run that could not begin: a line end and the message on standard
// output, written without allocating (memory may be what is missing) and
// nothing else touched; returns the exit status of a failed start. A
// console that was started is given back before.
int startFailure(std::string_view message);

}  // namespace halvorin
