// The terminal modes the program sets when it takes the terminal over and
// resets when it gives it back: one table, from which the writer's start,
// its take-back after a command, its finish and the restore that a signal
// sends are all built. Modes are undone in the reverse order of the table.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace halvorin {

struct TerminalMode {
    std::string_view name;
    // Sent at the start; empty: set later, while the program runs.
    std::string_view set;
    // Sent at the end; empty: the start put the terminal's own default in
    // force, there is nothing to undo.
    std::string_view reset;
    // Set again when the terminal is taken back after a command.
    bool setAgainAfterCommand;
    // The reset homes the cursor (a signal's restore keeps it in place).
    bool resetHomesCursor;
};

namespace mode {
inline constexpr TerminalMode CursorHidden{"cursor hidden", "\x1b[?25l", "\x1b[?25h", true, false};
inline constexpr TerminalMode CursorShape{"cursor shape (set by line entry)", "", "\x1b[0 q", false, false};
// The shapes line entry sets: a block while it inserts, an underline while it overwrites.
inline constexpr std::string_view BlockCursor = "\x1b[2 q";
inline constexpr std::string_view UnderlineCursor = "\x1b[4 q";
inline constexpr TerminalMode AutowrapOff{"autowrap off", "\x1b[?7l", "\x1b[?7h", true, false};
inline constexpr TerminalMode NormalCursorKeys{"cursor keys in normal mode", "\x1b[?1l", "", false, false};
inline constexpr TerminalMode NumericKeypad{"numeric keypad", "\x1b>", "", false, false};
// xterm sends Alt as an ESC prefix rather than setting the 8th bit.
inline constexpr TerminalMode AltAsEscape{"Alt as an ESC prefix", "\x1b[?1036h", "\x1b[?1036l", true, false};
// Not set again after a command: the next colour sent names every part.
inline constexpr TerminalMode PlainColours{"plain colours", "\x1b[0m", "\x1b[0m", false, false};
// Rows 1-24 scroll, row 25 never does. Setting the region homes the cursor too.
inline constexpr TerminalMode WindowRegion{"scroll region rows 1-24", "\x1b[1;24r", "\x1b[r", true, true};
}  // namespace mode

// In the order the start sets them.
inline constexpr std::array kTerminalModes{
    mode::CursorHidden,     mode::CursorShape,  mode::AutowrapOff,  mode::NormalCursorKeys,
    mode::NumericKeypad,    mode::AltAsEscape,  mode::PlainColours, mode::WindowRegion,
};

// The sets of every mode, in the table's order.
std::string modesAtStart();
// The sets of the modes a command may have changed.
std::string modesAfterCommand();
// The resets, last set first, without the cursor shape unless it was set
// and without showing the cursor (the writer places the cursor first).
std::string modesAtFinish(bool shapeWasSet);
// What a signal sends to give the display back: every reset, the cursor
// kept where it stands, then a line end.
std::string modesRestoreForSignal();

}  // namespace halvorin
