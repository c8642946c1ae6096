// KeyCode: what pollKey gives. Empty (no key), one byte (a character key) or
// two bytes, 0 then the PC keyboard scan code (an extended key).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The rows of the PC keyboard whose keys have a scan code of their own with
// Alt: each row's keys in order and the code of its first, the others
// following. The key decoder turns ESC and such a key into its code; the
// line editor refuses them all with the bell.
struct AltKeyRow {
    std::string_view keys;
    std::uint8_t firstScan;
};
inline constexpr std::array kAltKeyRows{
    AltKeyRow{"1234567890-=", scan::Alt1},  // Alt-1 to Alt-equals
    AltKeyRow{"qwertyuiop", scan::AltQ},
    AltKeyRow{"asdfghjkl", scan::AltA},
    AltKeyRow{"zxcvbnm", scan::AltZ},
};

// The scan code of Alt with this key (a letter of either case, a digit,
// minus or equals); nothing for a key without one.
constexpr std::optional<std::uint8_t> altScanOf(std::uint8_t key) {
    const auto lower = static_cast<char>(key >= 'A' && key <= 'Z' ? key + ('a' - 'A') : key);
    for (const AltKeyRow& row : kAltKeyRows) {
        const auto at = row.keys.find(lower);
        if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.firstScan + at);
    }
    return std::nullopt;
}

// Whether the scan code is that of Alt with one of those keys.
constexpr bool isAltKeyScan(std::uint8_t code) {
    for (const AltKeyRow& row : kAltKeyRows) {
        if (code >= row.firstScan && code < row.firstScan + row.keys.size()) return true;
    }
    return false;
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
