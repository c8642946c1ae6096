// The start, take-back, finish and signal restore built from the mode table.
#include "console/terminal_modes.hpp"


namespace halvorin {

std::string modesAtStart() {
    std::string bytes;
    for (const TerminalMode& m : kTerminalModes) bytes += m.set;
    return bytes;
}

std::string modesAfterCommand() {
    std::string bytes;
    for (const TerminalMode& m : kTerminalModes) {
        if (m.setAgainAfterCommand) bytes += m.set;
    }
    return bytes;
}

std::string modesAtFinish(bool shapeWasSet) {
    std::string bytes;
    for (auto it = kTerminalModes.rbegin(); it != kTerminalModes.rend(); ++it) {
        const TerminalMode& m = *it;
        if (m.name == mode::CursorHidden.name) continue;
        if (m.name == mode::CursorShape.name && !shapeWasSet) continue;
        bytes += m.reset;
    }
    return bytes;
}

std::string modesRestoreForSignal() {
    std::string bytes;
    for (auto it = kTerminalModes.rbegin(); it != kTerminalModes.rend(); ++it) {
        const TerminalMode& m = *it;
        // ESC 7 and ESC 8 keep the cursor where it is across a reset that homes it.
        if (m.resetHomesCursor) {
            bytes += "\x1b" "7";
            bytes += m.reset;
            bytes += "\x1b" "8";
        } else {
            bytes += m.reset;
        }
    }
    return bytes + "\r\n";
}

}  // namespace halvorin
