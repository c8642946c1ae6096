// The entry: Halvorin runs in the current directory and takes no arguments.
#include "app/program.hpp"
#include "console/terminal.hpp"
#include "sysio/fatal_stop.hpp"

#include <filesystem>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {

// The start failure's one line, written without allocating: memory may be
// what is missing. Returns the start failure's exit status.
int failStart(std::string_view message) {
    constexpr std::string_view lineEnd = "\r\n";
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, lineEnd.data(), lineEnd.size());
    n = ::write(STDOUT_FILENO, message.data(), message.size());
    return halvorin::ExitStartup;
}

}  // namespace

int main() {
    halvorin::installSignalHandlers();
    // Nothing before this point allocates: the program has no static
    // initialiser that does, so the first allocation failure of a run can
    // only come from here on.
    std::optional<halvorin::Program> program;
    try {
        std::error_code ec;
        const auto folder = std::filesystem::current_path(ec);
        if (ec == std::errc::not_enough_memory) return failStart("Out of memory");
        if (ec) return failStart("Error during runtime initialization");
        program.emplace(folder.string());
    } catch (const std::bad_alloc&) {
        return failStart("Out of memory");
    }
    try {
        return halvorin::runProgram(*program);
    } catch (const std::bad_alloc&) {
        // Even the fatal stop found no memory for its report: the terminal
        // back as a signal gives it back, the message alone on its line, and
        // the status of a fatal report, since the run had begun.
        halvorin::giveTerminalBackNow();
        failStart("Out of memory");
        return halvorin::ExitFailure;
    }
}
