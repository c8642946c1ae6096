// The entry: without options Halvorin runs in the current directory; the
// options (--help, --version, --new, --preview, --view) are read only when
// the command line has any.
#include "app/installed.hpp"
#include "app/new_folder.hpp"
#include "app/options.hpp"
#include "app/preview.hpp"
#include "app/program.hpp"
#include "console/signal_handlers.hpp"
#include "console/terminal.hpp"
#include "preview/render_files.hpp"
#include "run/run_end.hpp"
#include "sysio/host_errors.hpp"
#include "app/flow.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Writes the text to the stream; a text that cannot be written (a full
// disk, a closed pipe) is reported on standard error and gives status 1.
int emit(const std::string& text, std::FILE* stream, int status) {
    if (text.empty()) return status;
    if (std::fputs(text.c_str(), stream) < 0 || std::fflush(stream) != 0) {
        std::fprintf(stderr, "halvorin: write error: %s\n", halvorin::hostReason(errno).c_str());
        return halvorin::kExitFailure;
    }
    return status;
}

// Until the run has its Program, an allocation that fails ends the start at
// once. Throwing bad_alloc there is not safe: with memory that short the
// runtime may have no room left for the exception itself and would abort.
[[noreturn]] void outOfMemoryAtStart() {
    halvorin::startFailure("Out of memory");
    ::_exit(halvorin::kExitStartup);
}

}  // namespace

int main(int argc, char** argv) {
    halvorin::installSignalHandlers();
    // Nothing before this point allocates: the program has no static
    // initialiser that does, so the first allocation failure of a run can
    // only come from here on.
    std::set_new_handler(outOfMemoryAtStart);
    std::optional<halvorin::PosixTerminal> terminal;
    std::optional<halvorin::Program> program;
    halvorin::Options options;
    try {
        const halvorin::InstalledPaths installed = halvorin::installedPaths(halvorin::programFile());
        halvorin::putHelpersOnPath(installed);

        if (argc > 1) {
            const halvorin::ParsedOptions parsed =
                halvorin::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
            if (!parsed.ok()) return emit(halvorin::usageErrorText(parsed.error), stderr, halvorin::kExitUsage);
            options = parsed.options;
            if (options.help) return emit(halvorin::helpText(installed.library.string()), stdout, halvorin::kExitNormal);
            if (options.version) return emit(halvorin::versionText(), stdout, halvorin::kExitNormal);
            if (!options.newFolder.empty()) {
                const halvorin::NewFolderResult made = halvorin::makeWorkingFolder(installed.library, options.newFolder);
                emit(made.error, stderr, made.status);
                return emit(made.output, stdout, made.status);
            }
        }

        std::error_code ec;
        const auto folder = std::filesystem::current_path(ec);
        if (ec == std::errc::not_enough_memory) return halvorin::startFailure("Out of memory");
        if (ec) return halvorin::startFailure("Error during runtime initialization");
        terminal.emplace();
        const char* term = std::getenv("TERM");
        program.emplace(folder.string(), *terminal, halvorin::terminalFamilyFromTerm(term ? term : ""));
        program->previewMode = options.preview;
        // Render folders of this user's runs that ended without removing
        // theirs (SIGKILL, a crash) go before this run makes its own.
        if (options.preview) halvorin::removeEndedRenderFolders(halvorin::renderFolderBase(std::getenv("TMPDIR")));
        program->installedPreviews = installed.previews.string();
    } catch (const std::bad_alloc&) {
        return halvorin::startFailure("Out of memory");
    }
    std::set_new_handler(nullptr);
    try {
        if (!options.viewFile.empty()) return halvorin::viewSceneFile(*program, options.viewFile);
        return halvorin::runProgram(*program);
    } catch (const std::bad_alloc&) {
        // Even the fatal stop found no memory for its report: the terminal
        // back as a signal gives it back, the message alone on its line, and
        // the status of a fatal report, since the run had begun.
        halvorin::giveTerminalBackNow();
        halvorin::startFailure("Out of memory");
        return halvorin::kExitFailure;
    }
}
