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

// PC scan codes used by name in this program: the keys, then each with Ctrl
// and with Alt, and the function keys' first codes (the others follow in order).
namespace scan {
inline constexpr std::uint8_t Ctrl2 = 3, ShiftTab = 15, AltQ = 16, AltA = 30, AltZ = 44,
                              F1 = 59, F2 = 60, F5 = 63, F10 = 68, Home = 71, Up = 72, PgUp = 73,
                              Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81, Ins = 82, Del = 83,
                              ShiftF1 = 84, CtrlF1 = 94, AltF1 = 104, AltF10 = 113, CtrlPrtSc = 114,
                              CtrlLeft = 115, CtrlRight = 116, CtrlEnd = 117, CtrlPgDn = 118,
                              CtrlHome = 119, Alt1 = 120, AltEquals = 131, CtrlPgUp = 132, F11 = 133,
                              F12 = 134, ShiftF11 = 135, ShiftF12 = 136, CtrlF11 = 137, CtrlF12 = 138,
                              AltF11 = 139, AltF12 = 140, CtrlUp = 141, CtrlDown = 145, CtrlIns = 146,
                              CtrlDel = 147, CtrlTab = 148, AltHome = 151, AltUp = 152, AltPgUp = 153,
                              AltLeft = 155, AltRight = 157, AltEnd = 159, AltDown = 160, AltPgDn = 161,
                              AltIns = 162, AltDel = 163, AltTab = 165;
}

// Control characters: the character keys below 32 by the key that gives them.
namespace control {
inline constexpr std::uint8_t CtrlA = 1, CtrlB = 2, CtrlC = 3, CtrlD = 4, CtrlE = 5, CtrlF = 6,
                              CtrlG = 7, Backspace = 8, Tab = 9, CtrlJ = 10, CtrlK = 11, CtrlL = 12,
                              Enter = 13, CtrlN = 14, CtrlO = 15, CtrlP = 16, CtrlQ = 17, CtrlR = 18,
                              CtrlS = 19, CtrlU = 21, CtrlV = 22, CtrlW = 23, CtrlX = 24, CtrlY = 25,
                              CtrlZ = 26, Escape = 27, CtrlBackslash = 28, CtrlRightBracket = 29,
                              CtrlCaret = 30, CtrlUnderscore = 31;
}

// The sixteen PC text colours, as setColor takes them (16 and above blink).
// A background takes only the low three bits: LightCyan behind a text is Cyan.
namespace colour {
inline constexpr int Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
                     LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11,
                     LightRed = 12, LightMagenta = 13, Yellow = 14, White = 15;
}

}  // namespace halvorin
