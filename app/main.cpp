// The entry: without options Halvorin runs in the current directory; the
// options (--help, --version, --new, --preview, --view) are read only when
// the command line has any.
#include "app/installed.hpp"
#include "app/new_folder.hpp"
#include "app/options.hpp"
#include "app/preview.hpp"
#include "app/program.hpp"
#include "console/terminal.hpp"
#include "sysio/fatal_stop.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Writes the text to the stream; a text that cannot be written (a full
// disk, a closed pipe) is reported on standard error and gives status 1.
int emit(const std::string& text, std::FILE* stream, int status) {
    if (text.empty()) return status;
    if (std::fputs(text.c_str(), stream) < 0 || std::fflush(stream) != 0) {
        std::fprintf(stderr, "halvorin: write error: %s\n", std::strerror(errno));
        return halvorin::ExitFailure;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const halvorin::InstalledPaths installed = halvorin::installedPaths(halvorin::programFile());
    halvorin::putHelpersOnPath(installed);

    halvorin::Options options;
    if (argc > 1) {
        const halvorin::ParsedOptions parsed = halvorin::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (!parsed.ok()) return emit(halvorin::usageErrorText(parsed.error), stderr, halvorin::ExitUsage);
        options = parsed.options;
        if (options.help) return emit(halvorin::helpText(installed.library.string()), stdout, halvorin::ExitNormal);
        if (options.version) return emit(halvorin::versionText(), stdout, halvorin::ExitNormal);
        if (!options.newFolder.empty()) {
            const halvorin::NewFolderResult made = halvorin::makeWorkingFolder(installed.library, options.newFolder);
            emit(made.error, stderr, made.status);
            return emit(made.output, stdout, made.status);
        }
    }

    halvorin::installSignalHandlers();
    std::error_code ec;
    const auto folder = std::filesystem::current_path(ec);
    if (ec) {
        std::fputs("\r\nError during runtime initialization", stdout);
        return halvorin::ExitStartup;
    }
    halvorin::Program program(folder.string());
    if (!options.viewFile.empty()) return halvorin::viewSceneFile(program, options.viewFile);
    program.previewMode = options.preview;
    return halvorin::runProgram(program);
}
