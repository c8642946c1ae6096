// The key decoder: terminal key sequences, Alt prefixes and UTF-8 characters
// turned into PC key codes, with the tables of every terminal's sequences.
#include "console/key_decoder.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "console/cp437.hpp"

namespace halvorin {

namespace {

constexpr std::uint8_t kEsc = control::Escape;
constexpr std::size_t kMaxCsiParams = 16;  // longer than any key sequence
constexpr int kMaxParamValue = 9999;

// Modifiers as the modifier parameter m carries them: m - 1 = Shift 1 + Alt 2 + Ctrl 4.
struct Mods {
    bool shift = false, alt = false, ctrl = false;
};

std::optional<Mods> modsFromParameter(int m) {
    if (m < 1 || m > 8) return std::nullopt;
    const int bits = m - 1;
    return Mods{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

// A key's PC scan codes, plain and with each modifier. The PC gives Alt
// precedence over Ctrl and Ctrl over Shift when several are held.
struct PcKey {
    std::uint8_t plain, shift, ctrl, alt;
};

// Shift leaves these keys as they are.
constexpr PcKey kHome{scan::Home, scan::Home, scan::CtrlHome, scan::AltHome},
    kUp{scan::Up, scan::Up, scan::CtrlUp, scan::AltUp},
    kPgUp{scan::PgUp, scan::PgUp, scan::CtrlPgUp, scan::AltPgUp},
    kLeft{scan::Left, scan::Left, scan::CtrlLeft, scan::AltLeft},
    kRight{scan::Right, scan::Right, scan::CtrlRight, scan::AltRight},
    kEnd{scan::End, scan::End, scan::CtrlEnd, scan::AltEnd},
    kDown{scan::Down, scan::Down, scan::CtrlDown, scan::AltDown},
    kPgDn{scan::PgDn, scan::PgDn, scan::CtrlPgDn, scan::AltPgDn},
    kIns{scan::Ins, scan::Ins, scan::CtrlIns, scan::AltIns},
    kDel{scan::Del, scan::Del, scan::CtrlDel, scan::AltDel},
    kShiftTab{scan::ShiftTab, scan::ShiftTab, scan::CtrlTab, scan::AltTab};

PcKey functionKey(int k) {
    if (k == 11) return {scan::F11, scan::ShiftF11, scan::CtrlF11, scan::AltF11};
    if (k == 12) return {scan::F12, scan::ShiftF12, scan::CtrlF12, scan::AltF12};
    const auto base = static_cast<std::uint8_t>(k - 1);
    return {static_cast<std::uint8_t>(scan::F1 + base), static_cast<std::uint8_t>(scan::ShiftF1 + base),
            static_cast<std::uint8_t>(scan::CtrlF1 + base), static_cast<std::uint8_t>(scan::AltF1 + base)};
}

std::uint8_t pick(const PcKey& key, Mods mods) {
    if (mods.alt) return key.alt;
    if (mods.ctrl) return key.ctrl;
    if (mods.shift) return key.shift;
    return key.plain;
}

KeyEvent swallowed() { return {KeyEvent::Kind::Swallowed, {}}; }
KeyEvent character(std::uint8_t c) { return {KeyEvent::Kind::Key, characterKey(c)}; }

// The console maps no scan code above 140: such keys are consumed silently.
KeyEvent extended(std::uint8_t scan) {
    if (scan > 140) return swallowed();
    return {KeyEvent::Kind::Key, extendedKey(scan)};
}

KeyEvent extended(const PcKey& key, Mods mods) { return extended(pick(key, mods)); }

// Plain bytes: Backspace arrives as DEL or BS, Ctrl-@ / Ctrl-Space as NUL,
// which the PC gives as the extended key 3.
KeyEvent plainByte(std::uint8_t byte) {
    if (byte == 0x7F) return character(control::Backspace);
    if (byte == 0x00) return extended(scan::Ctrl2);
    return character(byte);
}

// Alt with a letter, a digit, minus or equals has its own scan code.
std::optional<std::uint8_t> altScan(std::uint8_t c) {
    static constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr std::uint8_t rowStart[] = {scan::AltQ, scan::AltA, scan::AltZ};
    static constexpr std::string_view digits = "1234567890-=";
    const auto lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    for (std::size_t r = 0; r < 3; ++r) {
        const auto at = rows[r].find(lower);
        if (at != std::string_view::npos) return static_cast<std::uint8_t>(rowStart[r] + at);
    }
    const auto at = digits.find(lower);
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(scan::Alt1 + at);
    return std::nullopt;
}

// ESC then one byte. ESC TAB is the Linux console's Shift-Tab (Alt-Tab
// would be consumed anyway); Alt-Space gives a blank as on the PC.
KeyEvent altByte(std::uint8_t c) {
    if (c == control::CtrlC) return {KeyEvent::Kind::Break, {}};
    if (c == '\t') return extended(kShiftTab.shift);
    if (c == ' ') return character(' ');
    if (const auto scan = altScan(c)) return extended(*scan);
    return swallowed();
}

// ESC O and one byte: cursor and function keys in application mode, the
// keypad in keypad application mode, and rxvt's Ctrl-arrows.
// After ESC ESC O (alt) the key is taken with Alt; Alt with a keypad
// character or Enter has no code and is consumed.
KeyEvent ss3Byte(std::uint8_t c, bool alt) {
    static constexpr std::string_view keypad = "jklmnopqrstuvwxyX";
    static constexpr std::string_view keypadChars = "*+,-./0123456789=";
    const Mods none{false, alt, false}, ctrl{false, alt, true};
    if (alt && (c == 'M' || keypad.find(static_cast<char>(c)) != std::string_view::npos)) return swallowed();
    switch (c) {
    case 'A': return extended(kUp, none);
    case 'B': return extended(kDown, none);
    case 'C': return extended(kRight, none);
    case 'D': return extended(kLeft, none);
    case 'H': return extended(kHome, none);
    case 'F': return extended(kEnd, none);
    case 'P': return extended(functionKey(1), none);
    case 'Q': return extended(functionKey(2), none);
    case 'R': return extended(functionKey(3), none);
    case 'S': return extended(functionKey(4), none);
    case 'M': return character(control::Enter);
    case 'a': return extended(kUp, ctrl);
    case 'b': return extended(kDown, ctrl);
    case 'c': return extended(kRight, ctrl);
    case 'd': return extended(kLeft, ctrl);
    default: break;
    }
    const auto at = keypad.find(static_cast<char>(c));
    if (at != std::string_view::npos) return character(static_cast<std::uint8_t>(keypadChars[at]));
    return swallowed();
}

// CSI parameters: numbers separated by ';', an empty one 0. Empty when a
// byte other than a digit or ';' (a private marker such as '?') is present.
std::optional<std::vector<int>> parseParams(std::string_view text) {
    std::vector<int> params;
    if (text.empty()) return params;
    int value = 0;
    for (const char c : text) {
        if (c == ';') {
            params.push_back(value);
            value = 0;
        } else if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + (c - '0'), kMaxParamValue);
        } else {
            return std::nullopt;
        }
    }
    params.push_back(value);
    return params;
}

// The modifiers of a CSI 1;m X sequence (none, "1" or "1;m").
std::optional<Mods> letterMods(const std::vector<int>& params) {
    if (params.empty()) return Mods{};
    if (params.size() > 2 || params[0] > 1) return std::nullopt;
    return modsFromParameter(params.size() == 2 ? params[1] : 1);
}

// CSI ... letter: cursor keys, Home/End, F1-F4 with modifiers, Shift-Tab,
// rxvt's Shift-arrows.
std::optional<PcKey> letterKey(std::uint8_t finalByte) {
    switch (finalByte) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return functionKey(1);
    case 'Q': return functionKey(2);
    case 'R': return functionKey(3);
    case 'S': return functionKey(4);
    case 'Z': return kShiftTab;
    default: return std::nullopt;
    }
}

KeyEvent letterSequence(std::uint8_t finalByte, const std::vector<int>& params, bool alt) {
    if (finalByte >= 'a' && finalByte <= 'd') {
        if (!params.empty()) return swallowed();
        return extended(*letterKey(static_cast<std::uint8_t>(finalByte - 'a' + 'A')),
                        Mods{true, alt, false});
    }
    const auto key = letterKey(finalByte);
    auto mods = letterMods(params);
    if (!key || !mods) return swallowed();
    mods->alt = mods->alt || alt;
    if (finalByte == 'Z') return extended(*key, Mods{true, mods->alt, mods->ctrl});
    return extended(*key, *mods);
}

// The function key number (1 to 20) of a VT220 CSI n ~ code.
std::optional<int> vtFunctionNumber(int n) {
    static constexpr std::array<int, 20> codes{11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                               23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == n) return static_cast<int>(i) + 1;
    }
    return std::nullopt;
}

// Function keys 11 to 20 of the VT220 codes are F11, F12 or shifted F-keys,
// depending on the terminal: rxvt sends Shift-F1..F10 as 11..20 (so its F11
// and F12 look like Shift-F1 and Shift-F2, except in its own Shift-F11 and
// Shift-F12 forms ending in $ or @); the Linux console sends Shift-F1..F8
// as 13..20; xterm sends none of 13..20 itself, so rxvt's meaning is taken.
struct FunctionKey {
    int number;
    bool shifted;
};

FunctionKey functionKeyFromVt(int vt, bool suffixShift, TerminalFamily family) {
    if (vt <= 10) return {vt, false};
    if (family == TerminalFamily::Rxvt) {
        if (vt <= 12 && suffixShift) return {vt, false};
        return {vt - 10, true};
    }
    if (vt <= 12) return {vt, false};
    if (family == TerminalFamily::LinuxConsole) return {vt - 12, true};
    return {vt - 10, true};
}

std::optional<PcKey> editingKey(int n) {
    switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    default: return std::nullopt;
    }
}

// CSI n ~ and CSI n;m ~ (xterm), and rxvt's CSI n $ (Shift), CSI n ^
// (Ctrl) and CSI n @ (Ctrl-Shift).
KeyEvent tildeSequence(std::uint8_t finalByte, const std::vector<int>& params,
                       TerminalFamily family, bool alt) {
    if (params.empty() || params.size() > 2) return swallowed();
    if (finalByte != '~' && params.size() != 1) return swallowed();
    auto mods = modsFromParameter(params.size() == 2 ? params[1] : 1);
    if (!mods) return swallowed();
    const bool suffixShift = finalByte == '$' || finalByte == '@';
    mods->shift = mods->shift || suffixShift;
    mods->ctrl = mods->ctrl || finalByte == '^' || finalByte == '@';
    mods->alt = mods->alt || alt;
    const int n = params[0];
    if (const auto key = editingKey(n)) return extended(*key, *mods);
    const auto vt = vtFunctionNumber(n);
    if (!vt) return swallowed();
    const auto fk = functionKeyFromVt(*vt, suffixShift, family);
    mods->shift = mods->shift || fk.shifted;
    return extended(functionKey(fk.number), *mods);
}

bool isTildeFinal(std::uint8_t c) { return c == '~' || c == '$' || c == '^' || c == '@'; }

}  // namespace

TerminalFamily terminalFamilyFromTerm(std::string_view term) {
    if (term.starts_with("rxvt")) return TerminalFamily::Rxvt;
    if (term.starts_with("linux")) return TerminalFamily::LinuxConsole;
    return TerminalFamily::Xterm;
}

KeyDecoder::KeyDecoder(TerminalFamily family) : family_(family) {}

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowMs) {
    if (bytes.empty()) return;
    lastByteMs_ = nowMs;
    for (const char c : bytes) take(static_cast<std::uint8_t>(c));
}

std::optional<KeyEvent> KeyDecoder::next(std::int64_t nowMs) {
    if (ready_.empty() && state_ != State::Ground && nowMs >= lastByteMs_ + kSilenceMs) {
        emitAndReset(resolveBySilence());
    }
    if (ready_.empty()) return std::nullopt;
    KeyEvent event = std::move(ready_.front());
    ready_.pop_front();
    return event;
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
    if (state_ == State::Ground) return std::nullopt;
    return lastByteMs_ + kSilenceMs;
}

void KeyDecoder::expectCursorReport() { expectReport_ = true; }

void KeyDecoder::cancelCursorReport() { expectReport_ = false; }

void KeyDecoder::take(std::uint8_t byte) {
    if (state_ != State::Ground && continueSequence(byte)) return;
    startFresh(byte);
}

// Whether the byte belonged to the pending sequence. When it does not, the
// sequence has been ended and the byte starts afresh.
bool KeyDecoder::continueSequence(std::uint8_t byte) {
    switch (state_) {
    case State::Escape: return continueEscape(byte);
    case State::AltEscape: return continueAltEscape(byte);
    case State::Csi: return continueCsi(byte);
    case State::CsiBracket: return continueCsiBracket(byte);
    case State::Ss3: return continueSs3(byte);
    case State::Utf8: return continueUtf8(byte);
    case State::Ground: break;
    }
    return false;
}

void KeyDecoder::startFresh(std::uint8_t byte) {
    if (byte == kEsc) {
        state_ = State::Escape;
        escapeMs_ = lastByteMs_;
        return;
    }
    if (byte >= 0x80) {
        startUtf8(byte, false);
        return;
    }
    emit(plainByte(byte));
}

// ESC ESC within the silence is what a terminal sends for Alt with Escape
// (or the start of an Alt key in rxvt's form). An ESC that comes later, in
// a read of its own, is a second Escape: the first is Escape and the second
// starts afresh.
bool KeyDecoder::continueEscape(std::uint8_t byte) {
    if (byte == kEsc) {
        if (lastByteMs_ - escapeMs_ < kSilenceMs) {
            state_ = State::AltEscape;
            return true;
        }
        emitAndReset(character(control::Escape));
        return false;
    }
    if (byte == '[') {
        startCsi(false);
        return true;
    }
    if (byte == 'O') {
        state_ = State::Ss3;
        return true;
    }
    if (byte >= 0x80) {
        startUtf8(byte, true);
        return true;
    }
    emitAndReset(altByte(byte));
    return true;
}

// ESC ESC then [ or O: Alt with the key of that sequence. Anything else
// leaves Alt with Escape, which has no code and is consumed; the byte starts
// afresh.
bool KeyDecoder::continueAltEscape(std::uint8_t byte) {
    if (byte == '[') {
        startCsi(true);
        return true;
    }
    if (byte == 'O') {
        state_ = State::Ss3;
        altPrefix_ = true;
        return true;
    }
    emitAndReset(swallowed());
    return false;
}

void KeyDecoder::startCsi(bool alt) {
    state_ = State::Csi;
    altPrefix_ = alt;
    csiParams_.clear();
    csiUnusable_ = false;
}

// Parameter bytes, intermediate bytes, then a final byte 0x40-0x7E; rxvt's
// '$' also ends a key sequence. Any other byte cuts the sequence short: what
// came so far is consumed and the byte starts afresh.
bool KeyDecoder::continueCsi(std::uint8_t byte) {
    if (byte == '[' && csiParams_.empty() && !csiUnusable_) {
        state_ = State::CsiBracket;
        return true;
    }
    if (byte >= 0x30 && byte <= 0x3F) {
        if (csiParams_.size() < kMaxCsiParams) {
            csiParams_ += static_cast<char>(byte);
        } else {
            csiUnusable_ = true;
        }
        return true;
    }
    if (byte == '$' || (byte >= 0x40 && byte <= 0x7E)) {
        emitAndReset(finishCsi(byte));
        return true;
    }
    if (byte >= 0x20 && byte <= 0x2F) {
        csiUnusable_ = true;
        return true;
    }
    emitAndReset(swallowed());
    return false;
}

// The Linux console's F1-F5: CSI [ A to CSI [ E.
bool KeyDecoder::continueCsiBracket(std::uint8_t byte) {
    if (byte < 0x20 || byte > 0x7E) {
        emitAndReset(swallowed());
        return false;
    }
    if (byte >= 'A' && byte <= 'E') {
        emitAndReset(extended(functionKey(byte - 'A' + 1), Mods{false, altPrefix_, false}));
    } else {
        emitAndReset(swallowed());
    }
    return true;
}

// ESC O takes exactly one more byte. A control byte after it means ESC O
// was Alt-O and the byte is a key of its own.
bool KeyDecoder::continueSs3(std::uint8_t byte) {
    if (byte < 0x20 || byte > 0x7E) {
        emitAndReset(altPrefix_ ? swallowed() : altByte('O'));
        return false;
    }
    emitAndReset(ss3Byte(byte, altPrefix_));
    return true;
}

void KeyDecoder::startUtf8(std::uint8_t lead, bool afterEscape) {
    utf8AfterEscape_ = afterEscape;
    if (lead >= 0xC2 && lead <= 0xDF) {
        utf8Value_ = lead & 0x1Fu;
        utf8Due_ = 1;
        utf8Min_ = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        utf8Value_ = lead & 0x0Fu;
        utf8Due_ = 2;
        utf8Min_ = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        utf8Value_ = lead & 0x07u;
        utf8Due_ = 3;
        utf8Min_ = 0x10000;
    } else {
        emitAndReset(swallowed());
        return;
    }
    state_ = State::Utf8;
}

// A character that code page 437 lacks is consumed; so is one whose glyph
// is that of a control byte (a pasted heart must not act as Ctrl-C).
bool KeyDecoder::continueUtf8(std::uint8_t byte) {
    if (byte < 0x80 || byte > 0xBF) {
        emitAndReset(swallowed());
        return false;
    }
    utf8Value_ = (utf8Value_ << 6) | (byte & 0x3Fu);
    if (--utf8Due_ > 0) return true;
    const char32_t cp = utf8Value_;
    const bool valid = cp >= utf8Min_ && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    const auto glyph = valid ? cp437FromCodePoint(cp) : std::nullopt;
    if (utf8AfterEscape_ || !glyph || *glyph < 0x20) {
        emitAndReset(swallowed());
    } else {
        emitAndReset(character(*glyph));
    }
    return true;
}

KeyEvent KeyDecoder::finishCsi(std::uint8_t finalByte) {
    const auto params = parseParams(csiParams_);
    if (csiUnusable_ || !params) return swallowed();
    if (finalByte == 'R' && expectReport_ && !altPrefix_ && params->size() == 2) {
        expectReport_ = false;
        return {KeyEvent::Kind::CursorReport, {}, (*params)[0], (*params)[1]};
    }
    if (isTildeFinal(finalByte)) return tildeSequence(finalByte, *params, family_, altPrefix_);
    return letterSequence(finalByte, *params, altPrefix_);
}

// What an incomplete sequence is once the terminal has gone quiet: a lone
// ESC is Escape, ESC O is Alt-O, and anything else (ESC ESC, which is
// Alt-Escape, ESC [, which would be Alt-[, or half a character) is consumed.
KeyEvent KeyDecoder::resolveBySilence() const {
    switch (state_) {
    case State::Escape: return character(control::Escape);
    case State::Ss3: return altPrefix_ ? swallowed() : altByte('O');
    case State::AltEscape:
    case State::Csi:
    case State::CsiBracket:
    case State::Utf8:
    case State::Ground: break;
    }
    return swallowed();
}

void KeyDecoder::emit(KeyEvent event) { ready_.push_back(std::move(event)); }

void KeyDecoder::emitAndReset(KeyEvent event) {
    state_ = State::Ground;
    altPrefix_ = false;
    emit(std::move(event));
}

}  // namespace halvorin
