// KeyCode: what pollKey gives. Empty (no key), one byte (a character key) or
// two bytes, 0 then the PC keyboard scan code (an extended key).
#pragma once

#include <cstdint>
#include <string>

namespace halvorin {

using KeyCode = std::string;

inline KeyCode characterKey(std::uint8_t c) { return KeyCode(1, static_cast<char>(c)); }
inline KeyCode extendedKey(std::uint8_t scan) {
    KeyCode k(2, '\0');
    k[1] = static_cast<char>(scan);
    return k;
}
inline bool isExtended(const KeyCode& k) { return k.size() == 2 && k[0] == '\0'; }
inline std::uint8_t scanCode(const KeyCode& k) { return static_cast<std::uint8_t>(k[1]); }

// PC scan codes used by name in this program.
namespace scan {
inline constexpr std::uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
                              Down = 80, PgDn = 81, Ins = 82, Del = 83, ShiftTab = 15,
                              CtrlLeft = 115, CtrlRight = 116, CtrlEnd = 117, CtrlPgDn = 118,
                              CtrlHome = 119, CtrlPgUp = 132, CtrlPrtSc = 114, F1 = 59, F2 = 60, F5 = 63, F10 = 68,
                              F11 = 133, F12 = 134;
}

}  // namespace halvorin
