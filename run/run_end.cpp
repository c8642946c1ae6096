// The catch chain of a run, the fatal-error stop and its two variants.
#include "run/run_end.hpp"

#include <cstdio>
#include <new>
#include <unistd.h>

namespace halvorin {

namespace {

void closeChannels(Channels* channels) {
    if (channels) channels->closeAll();
}

int endOfStop(Console& console, Channels* channels) {
    closeChannels(channels);
    if (console.personPresent()) {
        console.lineEnd();
        console.writeText("Hit any key to return to system");
        // A short pause, so a key still held down does not answer the prompt.
        console.pause(150);
        console.drainKeys();
        try {
            console.waitKey();
        } catch (const ProgramEnd&) {
            // The terminal went away: nobody is left to answer.
        }
        console.lineEnd();
    }
    console.finish();
    return kExitFailure;
}

}  // namespace

int runToEnd(Console& console, const RunPlan& run) {
    try {
        run.stages();
    } catch (const ProgramEnd&) {
    } catch (const FatalError& failure) {
        return fatalStop(console, run.channels, failure);
    } catch (const BreakRequest&) {
        return breakStop(console, run.channels);
    } catch (const StartupFailure& failure) {
        console.finish();
        return startFailure(failure.what());
    } catch (const std::bad_alloc&) {
        if (run.outOfMemoryStops) {
            return fatalStop(console, run.channels, FatalError(OutOfMemory, failureSite(CallSite::current())));
        }
        closeChannels(run.channels);
        console.finish();
        std::fputs("halvorin: out of memory\n", stderr);
        return kExitFailure;
    }
    // The normal end, the end of the keyboard's input included.
    closeChannels(run.channels);
    console.finish();
    return run.normalStatus();
}

int fatalStop(Console& console, Channels* channels, const FatalError& failure) {
    console.hideCursor();
    // The stop writes as standard output does: the whole screen scrolls.
    console.scrollWholeScreen();
    console.lineEnd();
    console.writeText(reportLine(failure.number(), failure.site()));
    console.lineEnd();
    return endOfStop(console, channels);
}

int breakStop(Console& console, Channels* channels) {
    console.hideCursor();
    console.scrollWholeScreen();
    console.drainKeys();
    console.writeText("*Break*");
    return endOfStop(console, channels);
}

int startFailure(std::string_view message) {
    constexpr std::string_view lineEnd = "\r\n";
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, lineEnd.data(), lineEnd.size());
    n = ::write(STDOUT_FILENO, message.data(), message.size());
    n = ::write(STDOUT_FILENO, lineEnd.data(), lineEnd.size());
    return kExitStartup;
}

}  // namespace halvorin
