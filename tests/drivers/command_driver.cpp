// A small program for the command runner's end-to-end tests: a console with
// "before" on row 1, one command run from argv[1], then "after" wherever the
// command left the cursor. With "keys" as argv[2] it then shows the keys it
// reads, up to Enter, after "keys:".
#include "run/command_runner.hpp"
#include "console/console.hpp"
#include "console/signal_handlers.hpp"
#include "console/terminal.hpp"
#include "run/run_end.hpp"

#include <cstdlib>
#include <string_view>

namespace {

void showKeysUpToEnter(halvorin::Console& con) {
    con.printText("keys:");
    for (;;) {
        const halvorin::KeyCode key = con.waitKey();
        if (key == "\r") return;
        if (key.size() == 1) con.printText(key);
    }
}

int run(halvorin::Console& con, std::string_view command, bool readKeys) {
    halvorin::RunPlan run;
    run.stages = [&] {
        con.start();
        con.clearScreen();
        con.printLine("before");
        halvorin::runCommand(con, command);
        con.printText("after");
        if (readKeys) showKeysUpToEnter(con);
        con.endProgram();
    };
    return halvorin::runToEnd(con, run);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return halvorin::kExitStartup;
    halvorin::installSignalHandlers();
    halvorin::PosixTerminal terminal;
    const char* term = std::getenv("TERM");
    halvorin::Console con(terminal, halvorin::terminalFamilyFromTerm(term ? term : ""));
    return run(con, argv[1], argc > 2 && std::string_view(argv[2]) == "keys");
}
