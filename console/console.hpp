// The console: the one text screen of the run on the user's terminal (or on
// a redirected standard output), its keyboard, and the end of the run.
// What it draws is held and sent in one write before every wait (for a
// key, for a command, for time, for POV-Ray), before a question to the
// terminal and at the end of the run: whenever the program waits, the
// screen shows everything drawn so far, and what one step of the program
// draws (a key's answer, a screen) reaches the terminal whole.
#pragma once

#include "console/key_decoder.hpp"
#include "console/keycode.hpp"
#include "console/redirected_output.hpp"
#include "console/screen_overlay.hpp"
#include "console/terminal_port.hpp"
#include "console/terminal_questions.hpp"
#include "console/terminal_writer.hpp"
#include "console/text_screen.hpp"

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace halvorin {

class Console {
public:
    // The console on the given terminal, which outlives it; the family says
    // how its keys are read where terminals disagree.
    explicit Console(TerminalPort& terminal, TerminalFamily family = TerminalFamily::Xterm);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Takes the terminal over. A terminal smaller than 80x25 stops the start
    // with StartupFailure.
    void start();

    void initTextScreen();
    // Bytes that a signal's restore sends first, before the modes: what
    // removes pictures that stay over the text otherwise (kitty's images).
    void removeOnSignal(std::string_view bytes);
    void clearScreen();
    void setColor(int foreground, const CallSite& where = CallSite::current());
    void setColor(int foreground, int background, const CallSite& where = CallSite::current());
    void locate(int row, int column, const CallSite& where = CallSite::current());
    void printText(std::string_view text);
    void printLine(std::string_view text);
    // The next waiting key, or the empty text; never waits.
    KeyCode pollKey();
    // The same as calling pollKey until it gives a key, asleep meanwhile.
    KeyCode waitKey();
    // Throws every key typed so far away.
    void drainKeys();
    // Sleeps for ms milliseconds on the terminal's clock.
    void pause(int ms);
    [[noreturn]] void endProgram();

    // The console's end of run: row 25 blanked, the cursor shown where the
    // console's cursor stands, the terminal's modes given back. Safe twice.
    void finish();

    // One line end at the cursor (CR LF on a redirected output).
    void lineEnd();
    // Both standard input and output are the terminal.
    bool personPresent() const { return terminal_.inputIsTerminal() && terminal_.outputIsTerminal(); }
    bool inputIsTerminal() const { return terminal_.inputIsTerminal(); }

    // For line entry: the screen and raw key events.
    TextScreen& screen() { return screen_; }
    const TextScreen& screen() const { return screen_; }
    // Text at the cursor as standard output takes it: wrapping at column
    // 80, without the fit check (the fatal stop's report, line entry).
    void writeText(std::string_view text);
    void bell();
    // The text cursor at the console's cursor, shown again in that shape
    // after a repaint (a resize, a continue after a stop) until hidden.
    void showCursor(CursorShape shape);
    void hideCursor();
    // The program's own terminal modes set again, whatever a process it
    // started did to them (while the program holds the foreground).
    void keepModes();
    // From here on a line end on row 25 scrolls the whole screen, as the
    // terminal does for standard output (the fatal stop's text).
    void scrollWholeScreen();
    // The next decoded event, or nothing; never waits.
    std::optional<KeyEvent> nextEvent();
    // Sleeps until an event may be ready.
    void waitForEvent();
    // Standard input that is not a terminal, one byte; nothing at its end.
    std::optional<std::uint8_t> readInputByte();

    // For the command runner: the terminal as the user has it, and back.
    void handOver();
    void takeBack();

    // Sends what is held now.
    void flush();

    bool drawsOnTerminal() const { return drawing_; }
    // One cell in pixels as the kernel tells it now; nothing where it tells
    // no pixel size, or one outside the sane range.
    std::optional<CellPixels> cellPixelsNow() const;
    // Lays an overlay over the cells (see ScreenOverlay) in place of the one
    // before. It is sent after the screen's cells of the same answer (at the
    // next flush), so that a terminal never shows it over cells the answer
    // has yet to change. The console sends it again after every
    // repaint (a resize, a continue after a stop) until clearOverlay; the
    // screen's own cells under it wait meanwhile. Nothing is sent when the
    // output is not a terminal.
    void showOverlay(ScreenOverlay overlay);
    // The screen's own cells again where the overlay lay: only the cells
    // the terminal is not known to show are sent.
    void clearOverlay();
    // Asks the terminal about pictures in pixels and colours (see
    // TerminalQuestions::pictures). Keys that come meanwhile wait for
    // pollKey; answers that come later are never keys. Nothing is asked
    // when input or output is not the terminal.
    TerminalPixels askPixels(int maxMs);
    // Sleeps until an event may be ready, descriptor `other` can be read, or
    // at most maxMs (negative: no limit) have passed.
    void waitForEventOr(int other, int maxMs);

    // The terminal's clock, in milliseconds.
    std::int64_t nowMs() const { return terminal_.nowMs(); }
    // The terminal's size now; nothing where it cannot be told.
    std::optional<TerminalSize> terminalSize() const { return terminal_.size(); }
    // How many times the whole screen was drawn again (a resize, a continue
    // after a stop): what lies beside the 80x25 cells is blanked then.
    int repaints() const { return repaints_; }
    // Bytes drawn beside the 80x25 cells (a pane right of or below them),
    // each move of theirs their own: sent as they are at once, with the
    // whole terminal as the scroll region where a picture in pixels may
    // move the cursor to the row below it. The cells stay as they are.
    void drawBeside(std::string_view bytes, bool pixels);

private:
    // Hands the screen's damage to the writer.
    void drawDamage();
    void feedInput();
    void handleResize();

    TerminalPort& terminal_;
    TerminalWriter writer_;
    TextScreen screen_;
    KeyDecoder decoder_;
    std::deque<KeyEvent> held_;  // events that arrived while waiting for an answer
    TerminalQuestions questions_;
    bool started_ = false;
    bool finished_ = false;
    RedirectedOutput redirected_;  // the text when the output is not a terminal
    bool drawing_ = false;    // output goes to the terminal through the writer
    std::optional<CursorShape> shownCursor_;  // the text cursor as line entry asked for it
    OverlayLayer overlay_;  // what lies over the cells now
    bool overlayDue_ = false;  // laid, and not sent since
    int repaints_ = 0;
};

}  // namespace halvorin
