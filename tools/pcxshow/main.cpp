// PCXSHOW file.pcx: shows a PCX picture on the terminal until a key or three
// seconds have passed, then clears the screen.
#include "base/exit_status.hpp"
#include "picture/half_blocks.hpp"
#include "tools/pcxshow/pcx.hpp"
#include "tools/pcxshow/terminal.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kShowMs = 3000;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: PCXSHOW file.pcx\n", stderr);
        return halvorin::kExitUsage;
    }
    const halvorin::PcxResult picture = halvorin::readPcxFile(argv[1]);
    if (!picture.ok()) {
        std::fprintf(stderr, "PCXSHOW: %s: %s\n", argv[1], picture.error.c_str());
        return halvorin::kExitFailure;
    }
    // Output to a file or pipe gets no picture: the file is only checked.
    if (::isatty(STDOUT_FILENO) == 0) {
        return halvorin::kExitNormal;
    }
    const halvorin::ColourMode mode = halvorin::colourModeFor(std::getenv("COLORTERM"));
    halvorin::showOnTerminal(halvorin::buildFrame(picture.image, mode),
                             halvorin::kClosingSequence, kShowMs);
    return halvorin::kExitNormal;
}
