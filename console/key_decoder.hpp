// KeyDecoder: the state machine that turns the bytes a terminal sends for
// keys into PC key codes. Bytes in, events out, time passed in; no system calls.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/keycode.hpp"

namespace halvorin {

// Terminals that send different keys with the same bytes. Where two of them
// disagree the family decides; every other form is accepted from all.
enum class TerminalFamily { Xterm, Rxvt, LinuxConsole };

// "rxvt..." is Rxvt, "linux..." the Linux console, everything else
// (xterm, tmux, screen, VTE, kitty, foot, unknown) is xterm-like.
TerminalFamily terminalFamilyFromTerm(std::string_view term);

struct KeyEvent {
    enum class Kind {
        Key,           // code holds a KeyCode for pollKey
        Break,         // Ctrl-Break (sent as Ctrl-Alt-C, ESC 0x03)
        Swallowed,     // a key or sequence consumed whole without a result
        CursorReport,  // the reply to a cursor position query: row, column
        // The terminal's answers to the questions about pictures, never
        // keys, whenever they come: its primary device attributes (report:
        // its class, 62 and up for a VT220 or later; sixel: attribute 4,
        // sixel graphics, is among them), a window report in
        // pixels (report 4 the text area, 6 one cell; row is the height,
        // column the width), an answer of kitty's graphics protocol, and a
        // device control string (text: what stands between ESC P and ESC \,
        // such as a status report "1$r0;38:2::1:2:3m").
        DeviceAttributes,
        WindowPixels,
        GraphicsReply,
        ControlString,
    };
    Kind kind = Kind::Swallowed;
    KeyCode code;
    int row = 0, column = 0;
    int report = 0;
    bool sixel = false;
    std::string text{};

    bool operator==(const KeyEvent&) const = default;
};

class KeyDecoder {
public:
    // Silence after an incomplete sequence (a lone ESC, half a UTF-8
    // character) that ends it.
    static constexpr std::int64_t kSilenceMs = 40;
    // The largest number a sequence's parameter holds (a cursor report's row
    // and column); more digits leave it there.
    static constexpr int kMaxParamValue = 9999;
    // The highest scan code a key event carries: the console maps none
    // above Alt-F12, and such keys are consumed silently.
    static constexpr std::uint8_t kHighestScanCode = scan::AltF12;

    explicit KeyDecoder(TerminalFamily family = TerminalFamily::Xterm);

    // Bytes read from the terminal at nowMs. Feed everything that is
    // readable before asking for the next event: a pending ESC only times out
    // in next(), so bytes that waited in the kernel still join it.
    void feed(std::string_view bytes, std::int64_t nowMs);

    // The next decoded event, if any. An incomplete sequence whose silence
    // has lasted kSilenceMs by nowMs is resolved here.
    std::optional<KeyEvent> next(std::int64_t nowMs);

    // An event is decoded and waits for next(): nothing need be read or
    // awaited before it is taken.
    bool hasEvent() const { return !ready_.empty(); }

    // When the pending incomplete sequence resolves by silence; empty when
    // nothing is pending.
    std::optional<std::int64_t> deadline() const;

    // A cursor position query has been sent: the next CSI row;col R is its
    // reply and not Shift-F3 (which has the same bytes).
    void expectCursorReport();
    // The query went unanswered: a later CSI row;col R is Shift-F3 again.
    void cancelCursorReport();

    // While questions wait for their answers, a sequence that may be the
    // start of one (a lone ESC, CSI, ESC _, ESC P) is held to its final
    // byte however long the terminal pauses in it: no piece of an answer
    // becomes keys. Off again, such a sequence ends by silence as any.
    void awaitAnswers(bool on);
    // An answer's introducer (CSI, ESC _, ESC P) has come, and the rest
    // of its sequence is pending.
    bool answerBegun() const;
    // Questions whose answers are device control strings have been sent:
    // from here on ESC P starts one (else it is Alt-P), for the rest of the
    // run, since an answer may come late.
    void expectControlStrings() { controlStrings_ = true; }

private:
    // AltEscape: ESC ESC arrived together, Alt with Escape or, with [ or O
    // after it, Alt with a cursor or function key (rxvt's form).
    // Apc: ESC _ and its text up to ESC \ (kitty's graphics answers); Dcs:
    // ESC P and its text up to ESC \ (status and capability reports).
    enum class State { Ground, Escape, AltEscape, Csi, CsiBracket, Ss3, Utf8, Apc, Dcs };

    void take(std::uint8_t byte);
    bool continueSequence(std::uint8_t byte);
    void startFresh(std::uint8_t byte);
    bool continueEscape(std::uint8_t byte);
    bool continueAltEscape(std::uint8_t byte);
    bool continueCsi(std::uint8_t byte);
    bool continueCsiBracket(std::uint8_t byte);
    bool continueSs3(std::uint8_t byte);
    bool continueUtf8(std::uint8_t byte);
    bool continueApc(std::uint8_t byte);
    bool continueDcs(std::uint8_t byte);
    void startString(State state);
    bool held() const;
    void startUtf8(std::uint8_t lead, bool afterEscape);
    void startCsi(bool alt);
    KeyEvent finishCsi(std::uint8_t finalByte);
    std::optional<KeyEvent> csiAnswer(std::uint8_t finalByte);
    KeyEvent apcAnswer() const;
    KeyEvent dcsAnswer() const;
    KeyEvent resolveBySilence() const;
    void emit(KeyEvent event);
    void emitAndReset(KeyEvent event);

    TerminalFamily family_;
    State state_ = State::Ground;
    std::deque<KeyEvent> ready_;
    std::int64_t lastByteMs_ = 0;
    std::int64_t escapeMs_ = 0;  // when the pending ESC was fed
    // The sequence pending came after ESC ESC: Alt is held with its key.
    bool altPrefix_ = false;
    bool expectReport_ = false;
    bool awaiting_ = false;
    bool controlStrings_ = false;

    // CSI: the parameter bytes (bounded), and whether anything beyond them
    // (an intermediate byte, too many parameters) makes the sequence unusable.
    std::string csiParams_;
    bool csiUnusable_ = false;

    // APC and DCS: the text so far (bounded), and whether the last byte was
    // the ESC of the closing ESC \.
    std::string stringText_;
    bool stringEscape_ = false;

    // UTF-8: the code point so far, continuation bytes still due, the
    // smallest code point that this length may encode, and whether an ESC
    // (Alt) came first.
    char32_t utf8Value_ = 0;
    int utf8Due_ = 0;
    char32_t utf8Min_ = 0;
    bool utf8AfterEscape_ = false;
};

}  // namespace halvorin
