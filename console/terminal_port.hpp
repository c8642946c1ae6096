// What the console takes from its terminal: bytes out, the bytes that are
// waiting, a wait with a deadline, the clock, the size, the modes, and
// whether standard input and output are terminals at all. PosixTerminal
// (console/terminal.hpp) is the one real terminal; a unit test gives the
// console a terminal of its own with a byte sink and a clock it moves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

struct TerminalSize {
    int rows = 0;
    int columns = 0;
    int width = 0;   // the text area in pixels; 0 when the terminal does not say
    int height = 0;
};

// One cell in pixels.
struct CellPixels {
    int width = 0;
    int height = 0;
    bool operator==(const CellPixels&) const = default;
};

// One cell of the terminal in pixels, from its text area shared among its
// cells; nothing where the size tells no pixels.
inline std::optional<CellPixels> cellPixelsOf(const TerminalSize& size) {
    if (size.width <= 0 || size.height <= 0 || size.columns <= 0 || size.rows <= 0) return std::nullopt;
    const CellPixels cell{size.width / size.columns, size.height / size.rows};
    if (cell.width <= 0 || cell.height <= 0) return std::nullopt;
    return cell;
}

// A cell size that a picture can be made for: the fonts of real terminals
// lie well inside it. Outside it (a cell 4000 pixels wide and one tall, a
// kernel size of 65535 x 25 pixels) an answer or a size is wrong, and a
// picture made for it would be a sliver or larger than any screen.
inline constexpr int kLeastCellWidth = 3;
inline constexpr int kMostCellWidth = 200;
inline constexpr int kLeastCellHeight = 6;
inline constexpr int kMostCellHeight = 400;
inline bool saneCell(CellPixels cell) {
    return cell.width >= kLeastCellWidth && cell.width <= kMostCellWidth && cell.height >= kLeastCellHeight &&
           cell.height <= kMostCellHeight && 3 * cell.width <= 4 * cell.height && cell.height <= 4 * cell.width;
}

class TerminalPort {
public:
    virtual ~TerminalPort() = default;

    virtual bool inputIsTerminal() const = 0;
    virtual bool outputIsTerminal() const = 0;
    // Rows and columns; nothing when the size cannot be told.
    virtual std::optional<TerminalSize> size() const = 0;

    // The program's modes: keys one by one, no echo, no signals from the
    // keyboard. From here on an ending signal gives the terminal back.
    virtual void enterRaw() = 0;
    // The user's own modes back, without flushing keys typed ahead.
    virtual void leaveRaw() = 0;
    // The program's modes again after a stop, when the program is in the
    // foreground; false when it is not (the terminal is left alone).
    virtual bool resumeRaw() = 0;
    // The bytes that give the display back when a signal ends the run.
    virtual void setRestoreSequence(std::string_view bytes) = 0;

    // Bytes of input that are waiting now; never blocks.
    virtual std::string readAvailable() = 0;
    // The input has ended: reads find nothing any more.
    virtual bool inputEnded() const = 0;
    // One byte of input that is no terminal, blocking; nothing at its end.
    virtual std::optional<std::uint8_t> readByte() = 0;
    // Sleeps until input is waiting, descriptor `other` can be read (-1:
    // none), a resize or continue happens, or timeoutMs pass (negative: no
    // limit). True when input is waiting.
    virtual bool waitForInputOr(int other, int timeoutMs) = 0;
    bool waitForInput(int timeoutMs) { return waitForInputOr(-1, timeoutMs); }
    // True once after each resize.
    virtual bool takeResize() = 0;
    // True once after the program was continued after a stop.
    virtual bool takeContinue() = 0;

    virtual void write(std::string_view bytes) = 0;
    virtual void writeError(std::string_view bytes) = 0;

    // A steady clock in milliseconds, and a sleep on it.
    virtual std::int64_t nowMs() const = 0;
    virtual void sleepMs(int ms) = 0;
};

}  // namespace halvorin
