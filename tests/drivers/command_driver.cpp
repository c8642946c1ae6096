// A small program for the command runner's end-to-end tests: a console with
// "before" on row 1, one command run from argv[1], then "after" wherever the
// command left the cursor. With "keys" as argv[2] it then shows the keys it
// reads, up to Enter, after "keys:".
#include "console/console.hpp"
#include "console/terminal.hpp"
#include "sysio/command_runner.hpp"
#include "sysio/fatal_stop.hpp"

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
    try {
        con.start();
        con.clearScreen();
        con.printLine("before");
        halvorin::runCommand(con, command);
        con.printText("after");
        if (readKeys) showKeysUpToEnter(con);
        con.endProgram();
    } catch (const halvorin::ProgramEnd&) {
        con.runEndOfRunActions();
        con.finish();
        return halvorin::ExitNormal;
    } catch (const halvorin::FatalError& failure) {
        return halvorin::fatalStop(con, failure);
    } catch (const halvorin::StartupFailure& failure) {
        return halvorin::startupFailure(con, failure.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return halvorin::ExitStartup;
    halvorin::installSignalHandlers();
    halvorin::Console con;
    return run(con, argv[1], argc > 2 && std::string_view(argv[2]) == "keys");
}
