// Turns the text screen's damage into terminal bytes: code page 437 glyphs
// as UTF-8, PC colours as SGR codes, sent only when they change, and scrolls
// through the terminal's own scroll region so row 25 never moves. It keeps
// what the terminal shows, so a cell drawn with what is already there costs
// nothing.
#pragma once

#include "console/text_screen.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvorin {

enum class CursorShape { Underline, Block };

class TerminalWriter {
public:
    // Takes the terminal over: scroll region rows 1-24, autowrap off, cursor
    // hidden, and the area outside 80x25 blanked when the terminal is larger.
    void start(int terminalRows, int terminalColumns);
    // Gives the terminal back: colours, scroll region, autowrap, and the
    // cursor in the terminal's own shape at (row, column).
    void finish(int row, int column);

    // Shows the screen's damage: the clear, the scrolls, every drawn cell
    // the terminal is not known to show, the bells.
    void draw(const TextScreen& screen, const TextScreen::Damage& damage);

    void showCursor(int row, int column, CursorShape shape);
    void hideCursor();
    // The terminal's content is no longer known (a command drew on it).
    void forget();
    // The colours in force are no longer known (bytes sent past the writer
    // set some).
    void forgetColours() { sentAttr_ = -1; }
    // Rows first to last were drawn past the writer (a picture, a status
    // line): their cells, the cursor's place and the colours in force are
    // no longer known. The rest of the screen still is.
    void forgetRows(int first, int last);
    // Bytes drawn past the writer over rows first to last (a picture): sent
    // as they are, and those rows are forgotten as above.
    void drawPast(std::string_view bytes, int first, int last);
    // Columns 1 to 80 of rows first to last erased in the terminal's default colours (a
    // picture in pixels leaves what it does not cover as the terminal
    // erases it); they are forgotten as above.
    void eraseRows(int first, int last);
    // A picture in pixels placed at column 1 of row first, drawn with the
    // whole terminal as the scroll region: a terminal moves the cursor to
    // the row below a picture, which must not scroll the window when the
    // picture ends on its last row. Rows first to last are forgotten.
    void drawPixelsPast(std::string_view bytes, int first, int last);
    // Bytes drawn beside the 80x25 cells: the cursor's place and the
    // colours in force are no longer known, the cells still are. With
    // wholeRegion the whole terminal is the scroll region first (a picture
    // in pixels moves the cursor to the row below it).
    void drawBeside(std::string_view bytes, bool wholeRegion);
    // Cells a row shows in place of the screen's own (an overlay's): sent
    // where the terminal is not known to show them.
    void drawRow(int row, const std::array<Cell, TextScreen::kColumns>& cells);
    // Moves the terminal's cursor and resets modes before a command runs.
    void handOver(int row, int column);
    // Back from a command: the scroll region and modes again, cursor hidden.
    void takeBack();

    // The bytes produced since the last take.
    std::string take();
    std::size_t pending() const { return out_.size(); }

private:
    void moveTo(int row, int column);
    void setAttribute(std::uint8_t attr);
    void glyph(std::uint8_t byte);
    void resetState();
    void windowRegion();
    void putCell(int row, int column, Cell cell);
    void clearAll(std::uint8_t attr);
    void scrollWindow();
    // Scrolls all 25 rows, as the terminal does for standard output.
    void scrollScreen();
    void scrollShown(int rows);

    // What the terminal shows, as far as the writer knows.
    std::array<Cell, TextScreen::kRows * TextScreen::kColumns> shown_{};
    std::array<bool, TextScreen::kRows * TextScreen::kColumns> known_{};
    int cursorRow_ = 0;     // 0: unknown
    int cursorColumn_ = 0;
    int sentAttr_ = -1;     // -1: unknown
    bool cursorVisible_ = false;
    int shape_ = -1;           // the cursor shape sent last; -1: unknown
    bool shapeTouched_ = false;  // a shape was sent since the terminal was taken over
    bool wholeRegion_ = false;  // the scroll region is the whole terminal, not rows 1-24
    std::string out_;
};

// The SGR parameters for a PC attribute, e.g. "0;35;46" for 0x35.
std::string sgrFor(std::uint8_t attr);

}  // namespace halvorin
