// The fatal-error stop and its two variants.
#include "sysio/fatal_stop.hpp"

#include <chrono>
#include <thread>
#include <unistd.h>

namespace halvorin {

namespace {

int endOfStop(Console& console) {
    console.runEndOfRunActions();
    if (console.personPresent()) {
        console.lineEnd();
        console.writeText("Hit any key to return to system");
        // A short pause, so a key still held down does not answer the prompt.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        console.drainKeys();
        try {
            console.waitKey();
        } catch (const ProgramEnd&) {
            // The terminal went away: nobody is left to answer.
        }
        console.lineEnd();
    }
    console.finish();
    return ExitFailure;
}

}  // namespace

int fatalStop(Console& console, const FatalError& failure) {
    console.hideCursor();
    // The stop writes as standard output does: the whole screen scrolls.
    console.scrollWholeScreen();
    console.lineEnd();
    console.writeText(reportLine(failure.number(), failure.site()));
    console.lineEnd();
    return endOfStop(console);
}

int breakStop(Console& console) {
    console.hideCursor();
    console.scrollWholeScreen();
    console.drainKeys();
    console.writeText("*Break*");
    return endOfStop(console);
}

int startupFailure(Console& console, std::string_view message) {
    console.finish();
    std::string line = "\r\n";
    line += message;
    [[maybe_unused]] const auto n = ::write(STDOUT_FILENO, line.data(), line.size());
    return ExitStartup;
}

}  // namespace halvorin
