// The key decoder: terminal key sequences, Alt prefixes and UTF-8 characters
// turned into PC key codes, with the one table of every terminal's sequences.
#include "console/key_decoder.hpp"

#include <algorithm>
#include <vector>

#include "console/cp437.hpp"

namespace halvorin {

namespace {

constexpr std::uint8_t kEsc = control::Escape;
// Longer than any key sequence and the device attributes terminals answer.
constexpr std::size_t kMaxCsiParams = 64;
// Enough to tell kitty's answer, a status report and a capability report.
constexpr std::size_t kMaxStringText = 128;
constexpr std::uint8_t kBell = 0x07;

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
    std::uint8_t plain = 0, shift = 0, ctrl = 0, alt = 0;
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

// Function key k (1 to 12).
constexpr PcKey fKey(int k) {
    if (k == 11) return {scan::F11, scan::ShiftF11, scan::CtrlF11, scan::AltF11};
    if (k == 12) return {scan::F12, scan::ShiftF12, scan::CtrlF12, scan::AltF12};
    const auto base = static_cast<std::uint8_t>(k - 1);
    return {static_cast<std::uint8_t>(scan::F1 + base), static_cast<std::uint8_t>(scan::ShiftF1 + base),
            static_cast<std::uint8_t>(scan::CtrlF1 + base), static_cast<std::uint8_t>(scan::AltF1 + base)};
}

// What comes between ESC and a key sequence's final byte or number.
enum Introducer : std::uint8_t {
    kSs3 = 1,         // ESC O and one byte
    kCsiLetter = 2,   // ESC [, the modifiers as 1;m when any, and a letter
    kCsiNumber = 4,   // ESC [ n ~ or n;m ~, and rxvt's n $ (Shift), n ^ (Ctrl), n @ (Ctrl-Shift)
    kCsiShifted = 8,  // rxvt's n $ and n @ where they name another key than n ~ with Shift
    kCsiBracket = 16, // ESC [ [ and a letter
};

// One key sequence: in which terminals (none named: in every one), after
// which introducers, with which final byte or number, and the key it is.
// A key either has scan codes or is a character; `held` are the modifiers
// the sequence carries by itself, and a `fixed` sequence takes no modifier
// parameters.
struct KeySequence {
    std::optional<TerminalFamily> family;
    std::uint8_t introducers;
    int code;
    PcKey key;
    std::uint8_t character = 0;
    Mods held{};
    bool fixed = false;
};

constexpr Mods kShift{true, false, false}, kCtrl{false, false, true};
constexpr auto kAll = std::nullopt;
constexpr auto kRxvt = TerminalFamily::Rxvt, kLinux = TerminalFamily::LinuxConsole;
constexpr std::uint8_t kLetter = kSs3 | kCsiLetter;

// The first row that matches is the key: a family's own rows stand before
// the rows for every terminal.
//
// The VT220 numbers 23 to 34 are F11, F12 or shifted F-keys, depending on
// the terminal: rxvt sends Shift-F1..F10 as 23..34 (so its F11 and F12 look
// like Shift-F1 and Shift-F2, except in its own Shift-F11 and Shift-F12
// forms ending in $ or @); the Linux console sends Shift-F1..F8 as 25..34;
// xterm sends none of 25..34 itself, so rxvt's meaning is taken.
constexpr KeySequence kKeySequences[] = {
    // Cursor keys, Home, End and F1-F4: ESC O x in application mode, ESC [ x
    // (with modifiers ESC [ 1 ; m x) otherwise.
    {kAll, kLetter, 'A', kUp},
    {kAll, kLetter, 'B', kDown},
    {kAll, kLetter, 'C', kRight},
    {kAll, kLetter, 'D', kLeft},
    {kAll, kLetter, 'H', kHome},
    {kAll, kLetter, 'F', kEnd},
    {kAll, kLetter, 'P', fKey(1)},
    {kAll, kLetter, 'Q', fKey(2)},
    {kAll, kLetter, 'R', fKey(3)},
    {kAll, kLetter, 'S', fKey(4)},
    {kAll, kCsiLetter, 'Z', kShiftTab, 0, kShift},
    // rxvt's Shift-arrows and Ctrl-arrows.
    {kAll, kCsiLetter, 'a', kUp, 0, kShift, true},
    {kAll, kCsiLetter, 'b', kDown, 0, kShift, true},
    {kAll, kCsiLetter, 'c', kRight, 0, kShift, true},
    {kAll, kCsiLetter, 'd', kLeft, 0, kShift, true},
    {kAll, kSs3, 'a', kUp, 0, kCtrl},
    {kAll, kSs3, 'b', kDown, 0, kCtrl},
    {kAll, kSs3, 'c', kRight, 0, kCtrl},
    {kAll, kSs3, 'd', kLeft, 0, kCtrl},
    // The keypad in keypad application mode, and its Enter.
    {kAll, kSs3, 'M', {}, control::Enter},
    {kAll, kSs3, 'j', {}, '*'},
    {kAll, kSs3, 'k', {}, '+'},
    {kAll, kSs3, 'l', {}, ','},
    {kAll, kSs3, 'm', {}, '-'},
    {kAll, kSs3, 'n', {}, '.'},
    {kAll, kSs3, 'o', {}, '/'},
    {kAll, kSs3, 'p', {}, '0'},
    {kAll, kSs3, 'q', {}, '1'},
    {kAll, kSs3, 'r', {}, '2'},
    {kAll, kSs3, 's', {}, '3'},
    {kAll, kSs3, 't', {}, '4'},
    {kAll, kSs3, 'u', {}, '5'},
    {kAll, kSs3, 'v', {}, '6'},
    {kAll, kSs3, 'w', {}, '7'},
    {kAll, kSs3, 'x', {}, '8'},
    {kAll, kSs3, 'y', {}, '9'},
    {kAll, kSs3, 'X', {}, '='},
    // The Linux console's F1-F5.
    {kAll, kCsiBracket, 'A', fKey(1)},
    {kAll, kCsiBracket, 'B', fKey(2)},
    {kAll, kCsiBracket, 'C', fKey(3)},
    {kAll, kCsiBracket, 'D', fKey(4)},
    {kAll, kCsiBracket, 'E', fKey(5)},
    // The editing keys.
    {kAll, kCsiNumber, 1, kHome},
    {kAll, kCsiNumber, 7, kHome},
    {kAll, kCsiNumber, 2, kIns},
    {kAll, kCsiNumber, 3, kDel},
    {kAll, kCsiNumber, 4, kEnd},
    {kAll, kCsiNumber, 8, kEnd},
    {kAll, kCsiNumber, 5, kPgUp},
    {kAll, kCsiNumber, 6, kPgDn},
    // F1-F10.
    {kAll, kCsiNumber, 11, fKey(1)},
    {kAll, kCsiNumber, 12, fKey(2)},
    {kAll, kCsiNumber, 13, fKey(3)},
    {kAll, kCsiNumber, 14, fKey(4)},
    {kAll, kCsiNumber, 15, fKey(5)},
    {kAll, kCsiNumber, 17, fKey(6)},
    {kAll, kCsiNumber, 18, fKey(7)},
    {kAll, kCsiNumber, 19, fKey(8)},
    {kAll, kCsiNumber, 20, fKey(9)},
    {kAll, kCsiNumber, 21, fKey(10)},
    // F11 and F12, and rxvt's Shift-F1 and Shift-F2 under their numbers.
    {kRxvt, kCsiShifted, 23, fKey(11)},
    {kRxvt, kCsiShifted, 24, fKey(12)},
    {kRxvt, kCsiNumber, 23, fKey(1), 0, kShift},
    {kRxvt, kCsiNumber, 24, fKey(2), 0, kShift},
    {kAll, kCsiNumber, 23, fKey(11)},
    {kAll, kCsiNumber, 24, fKey(12)},
    // Shifted F-keys: the Linux console's Shift-F1..F8, everyone else's Shift-F3..F10.
    {kLinux, kCsiNumber, 25, fKey(1), 0, kShift},
    {kLinux, kCsiNumber, 26, fKey(2), 0, kShift},
    {kLinux, kCsiNumber, 28, fKey(3), 0, kShift},
    {kLinux, kCsiNumber, 29, fKey(4), 0, kShift},
    {kLinux, kCsiNumber, 31, fKey(5), 0, kShift},
    {kLinux, kCsiNumber, 32, fKey(6), 0, kShift},
    {kLinux, kCsiNumber, 33, fKey(7), 0, kShift},
    {kLinux, kCsiNumber, 34, fKey(8), 0, kShift},
    {kAll, kCsiNumber, 25, fKey(3), 0, kShift},
    {kAll, kCsiNumber, 26, fKey(4), 0, kShift},
    {kAll, kCsiNumber, 28, fKey(5), 0, kShift},
    {kAll, kCsiNumber, 29, fKey(6), 0, kShift},
    {kAll, kCsiNumber, 31, fKey(7), 0, kShift},
    {kAll, kCsiNumber, 32, fKey(8), 0, kShift},
    {kAll, kCsiNumber, 33, fKey(9), 0, kShift},
    {kAll, kCsiNumber, 34, fKey(10), 0, kShift},
};

const KeySequence* findSequence(TerminalFamily family, Introducer introducer, int code) {
    for (const KeySequence& row : kKeySequences) {
        if ((row.introducers & introducer) && row.code == code && (!row.family || *row.family == family)) return &row;
    }
    return nullptr;
}

std::uint8_t pick(const PcKey& key, Mods mods) {
    if (mods.alt) return key.alt;
    if (mods.ctrl) return key.ctrl;
    if (mods.shift) return key.shift;
    return key.plain;
}

KeyEvent swallowed() { return {KeyEvent::Kind::Swallowed, {}}; }
KeyEvent character(std::uint8_t c) { return {KeyEvent::Kind::Key, characterKey(c)}; }

KeyEvent extended(std::uint8_t code) {
    if (code > KeyDecoder::kHighestScanCode) return swallowed();
    return {KeyEvent::Kind::Key, extendedKey(code)};
}

// The row's key with the modifiers held on the keyboard added to its own.
// Alt with a character key (the keypad, its Enter) has no code and is
// consumed.
KeyEvent keyOf(const KeySequence& row, Mods mods) {
    if (row.character != 0) return mods.alt ? swallowed() : character(row.character);
    return extended(pick(row.key, Mods{mods.shift || row.held.shift, mods.alt, mods.ctrl || row.held.ctrl}));
}

// Plain bytes: Backspace arrives as DEL or BS, Ctrl-@ / Ctrl-Space as NUL,
// which the PC gives as the extended key 3.
KeyEvent plainByte(std::uint8_t byte) {
    if (byte == 0x7F) return character(control::Backspace);
    if (byte == 0x00) return extended(scan::Ctrl2);
    return character(byte);
}

// ESC then one byte. ESC TAB is the Linux console's Shift-Tab (Alt-Tab
// would be consumed anyway); Alt-Space gives a blank as on the PC.
KeyEvent altByte(std::uint8_t c) {
    if (c == control::CtrlC) return {KeyEvent::Kind::Break, {}};
    if (c == '\t') return extended(kShiftTab.shift);
    if (c == ' ') return character(' ');
    if (const auto code = altScanOf(c)) return extended(*code);
    return swallowed();
}

// ESC O and one byte. After ESC ESC O (alt) the key is taken with Alt.
KeyEvent ss3Sequence(std::uint8_t c, TerminalFamily family, bool alt) {
    const KeySequence* row = findSequence(family, kSs3, c);
    if (!row) return swallowed();
    return keyOf(*row, Mods{false, alt, false});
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
            value = std::min(value * 10 + (c - '0'), KeyDecoder::kMaxParamValue);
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

KeyEvent letterSequence(std::uint8_t finalByte, const std::vector<int>& params, TerminalFamily family, bool alt) {
    const KeySequence* row = findSequence(family, kCsiLetter, finalByte);
    if (!row || (row->fixed && !params.empty())) return swallowed();
    auto mods = letterMods(params);
    if (!mods) return swallowed();
    mods->alt = mods->alt || alt;
    return keyOf(*row, *mods);
}

// CSI n ~ and CSI n;m ~ (xterm), and rxvt's CSI n $ (Shift), CSI n ^
// (Ctrl) and CSI n @ (Ctrl-Shift).
KeyEvent numberSequence(std::uint8_t finalByte, const std::vector<int>& params, TerminalFamily family, bool alt) {
    if (params.empty() || params.size() > 2) return swallowed();
    if (finalByte != '~' && params.size() != 1) return swallowed();
    auto mods = modsFromParameter(params.size() == 2 ? params[1] : 1);
    if (!mods) return swallowed();
    const bool shiftedFinal = finalByte == '$' || finalByte == '@';
    mods->shift = mods->shift || shiftedFinal;
    mods->ctrl = mods->ctrl || finalByte == '^' || finalByte == '@';
    mods->alt = mods->alt || alt;
    const int n = params[0];
    const KeySequence* row = shiftedFinal ? findSequence(family, kCsiShifted, n) : nullptr;
    if (!row) row = findSequence(family, kCsiNumber, n);
    if (!row) return swallowed();
    return keyOf(*row, *mods);
}

bool isNumberFinal(std::uint8_t c) { return c == '~' || c == '$' || c == '^' || c == '@'; }

// CSI ? class ; attribute ; ... c: the attributes after the terminal's class.
KeyEvent deviceAttributes(std::string_view text) {
    const auto params = parseParams(text);
    if (!params || params->empty()) return swallowed();
    KeyEvent answer{KeyEvent::Kind::DeviceAttributes, {}};
    answer.report = (*params)[0];
    answer.sixel = std::find(params->begin() + 1, params->end(), 4) != params->end();
    return answer;
}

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
    if (ready_.empty() && state_ != State::Ground && !held() && nowMs >= lastByteMs_ + kSilenceMs) {
        emitAndReset(resolveBySilence());
    }
    if (ready_.empty()) return std::nullopt;
    KeyEvent event = std::move(ready_.front());
    ready_.pop_front();
    return event;
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
    if (state_ == State::Ground || held()) return std::nullopt;
    return lastByteMs_ + kSilenceMs;
}

void KeyDecoder::awaitAnswers(bool on) { awaiting_ = on; }

bool KeyDecoder::answerBegun() const {
    return state_ == State::Csi || state_ == State::Apc || state_ == State::Dcs;
}

bool KeyDecoder::held() const { return awaiting_ && (state_ == State::Escape || answerBegun()); }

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
    case State::Apc: return continueApc(byte);
    case State::Dcs: return continueDcs(byte);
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
    if (byte == '_') {
        startString(State::Apc);
        return true;
    }
    if (byte == 'P' && controlStrings_) {
        startString(State::Dcs);
        return true;
    }
    if (byte >= 0x80) {
        startUtf8(byte, true);
        return true;
    }
    emitAndReset(altByte(byte));
    return true;
}

// ESC ESC then [ or O: Alt with the key of that sequence. ESC ESC then the
// start of a string answer is an Escape typed just before the answer came.
// Anything else leaves Alt with Escape, which has no code and is consumed;
// the byte starts afresh.
bool KeyDecoder::continueAltEscape(std::uint8_t byte) {
    if (byte == '_' || (byte == 'P' && controlStrings_)) {
        emit(character(control::Escape));
        startString(byte == '_' ? State::Apc : State::Dcs);
        return true;
    }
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
    const KeySequence* row = findSequence(family_, kCsiBracket, byte);
    emitAndReset(row ? keyOf(*row, Mods{false, altPrefix_, false}) : swallowed());
    return true;
}

// ESC O takes exactly one more byte. A control byte after it means ESC O
// was Alt-O and the byte is a key of its own.
bool KeyDecoder::continueSs3(std::uint8_t byte) {
    if (byte < 0x20 || byte > 0x7E) {
        emitAndReset(altPrefix_ ? swallowed() : altByte('O'));
        return false;
    }
    emitAndReset(ss3Sequence(byte, family_, altPrefix_));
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

void KeyDecoder::startString(State state) {
    state_ = state;
    altPrefix_ = false;
    stringText_.clear();
    stringEscape_ = false;
}

// ESC _ text ESC \ (or BEL): an application program command, which only
// a terminal sends, in answer. An ESC that is not followed by the backslash
// ends it and starts a sequence of its own.
bool KeyDecoder::continueApc(std::uint8_t byte) {
    if (stringEscape_) {
        if (byte == '\\') {
            emitAndReset(apcAnswer());
            return true;
        }
        emitAndReset(swallowed());
        state_ = State::Escape;
        escapeMs_ = lastByteMs_;
        return continueEscape(byte);
    }
    if (byte == kBell) {
        emitAndReset(apcAnswer());
        return true;
    }
    if (byte == kEsc) {
        stringEscape_ = true;
        return true;
    }
    if (stringText_.size() < kMaxStringText) stringText_ += static_cast<char>(byte);
    return true;
}

// ESC P text ESC \: a device control string, which a terminal sends in
// answer to a status or capability question. Ended like an APC.
bool KeyDecoder::continueDcs(std::uint8_t byte) {
    if (stringEscape_ && byte == '\\') {
        emitAndReset(dcsAnswer());
        return true;
    }
    if (stringEscape_) {
        emitAndReset(swallowed());
        state_ = State::Escape;
        escapeMs_ = lastByteMs_;
        return continueEscape(byte);
    }
    if (byte == kEsc) {
        stringEscape_ = true;
        return true;
    }
    if (stringText_.size() < kMaxStringText) stringText_ += static_cast<char>(byte);
    return true;
}

// Kitty's graphics protocol answers with an APC that starts with G.
KeyEvent KeyDecoder::apcAnswer() const {
    if (stringText_.starts_with('G')) return {KeyEvent::Kind::GraphicsReply, {}};
    return swallowed();
}

KeyEvent KeyDecoder::dcsAnswer() const {
    KeyEvent answer{KeyEvent::Kind::ControlString, {}};
    answer.text = stringText_;
    return answer;
}

// An answer after ESC ESC is an Escape typed just before it came, and the
// answer: the two never make one key.
KeyEvent KeyDecoder::finishCsi(std::uint8_t finalByte) {
    if (auto answer = csiAnswer(finalByte)) {
        if (altPrefix_) emit(character(control::Escape));
        return *answer;
    }
    const auto params = parseParams(csiParams_);
    if (csiUnusable_ || !params) return swallowed();
    if (isNumberFinal(finalByte)) return numberSequence(finalByte, *params, family_, altPrefix_);
    return letterSequence(finalByte, *params, family_, altPrefix_);
}

// The device attributes, an awaited cursor report, a window report in
// pixels; nothing for a key.
std::optional<KeyEvent> KeyDecoder::csiAnswer(std::uint8_t finalByte) {
    if (csiUnusable_) return std::nullopt;
    if (finalByte == 'c' && csiParams_.starts_with('?')) {
        return deviceAttributes(std::string_view(csiParams_).substr(1));
    }
    const auto params = parseParams(csiParams_);
    if (!params) return std::nullopt;
    if (finalByte == 'R' && expectReport_ && params->size() == 2) {
        expectReport_ = false;
        return KeyEvent{KeyEvent::Kind::CursorReport, {}, (*params)[0], (*params)[1]};
    }
    if (finalByte == 't' && params->size() == 3 && ((*params)[0] == 4 || (*params)[0] == 6)) {
        KeyEvent answer{KeyEvent::Kind::WindowPixels, {}, (*params)[1], (*params)[2]};
        answer.report = (*params)[0];
        return answer;
    }
    return std::nullopt;
}

// What an incomplete sequence is once the terminal has gone quiet: a lone
// ESC is Escape, ESC O is Alt-O, and anything else (ESC ESC, which is
// Alt-Escape, ESC [, which would be Alt-[, or half a character) is consumed.
KeyEvent KeyDecoder::resolveBySilence() const {
    switch (state_) {
    case State::Escape: return character(control::Escape);
    case State::Ss3: return altPrefix_ ? swallowed() : altByte('O');
    case State::Dcs: return stringText_.empty() && !stringEscape_ ? altByte('P') : swallowed();
    case State::AltEscape:
    case State::Csi:
    case State::CsiBracket:
    case State::Apc:  // an answer cut short; ESC _ alone is Alt-_, which has no code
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
