// The entry: Halvorin runs in the current directory and takes no arguments.
#include "app/program.hpp"
#include "console/terminal.hpp"
#include "sysio/fatal_stop.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

int main() {
    halvorin::installSignalHandlers();
    std::error_code ec;
    const auto folder = std::filesystem::current_path(ec);
    if (ec) {
        std::fputs("\r\nError during runtime initialization", stdout);
        return halvorin::ExitStartup;
    }
    halvorin::Program program(folder.string());
    return halvorin::runProgram(program);
}
