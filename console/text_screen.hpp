// The 80x25 text screen as data: cells of (byte, attribute), the cursor and
// the colours, with every rule of drawing, wrapping and scrolling, and the
// damage done since it was last shown.
#pragma once

#include "base/fatal.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

namespace halvorin {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 7;
    bool operator==(const Cell&) const = default;
};

// Attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
std::uint8_t attributeOf(int foreground, int background);

class TextScreen {
public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;
    static constexpr int kWindowRows = 24;  // rows 1-24 scroll; row 25 never does

    // Window: the program's own text window, rows 1-24, as above.
    // WholeScreen: as the terminal scrolls standard output: a line end on row
    // 24 goes to row 25, one on row 25 scrolls rows 1-25.
    enum class Scrolling { Window, WholeScreen };

    // What changed since the damage was last taken, in the order a terminal
    // has to be told: first a clear, then the scrolls, then the cells drawn
    // (where they stand after the scrolls), then the bells. A cell counts as
    // drawn whenever something was drawn on it, even its own content again.
    struct Damage {
        std::optional<std::uint8_t> cleared;  // blanked in this attribute
        Scrolling scrollRegion = Scrolling::Window;
        int scrolls = 0;  // line feeds on the region's last row
        std::array<std::bitset<kColumns>, kRows> drawn{};
        int bells = 0;
        bool any() const;
    };

    void clearScreen();
    void setColor(int foreground, const CallSite& where = CallSite::current());
    void setColor(int foreground, int background, const CallSite& where = CallSite::current());
    void locate(int row, int column, const CallSite& where = CallSite::current());
    void printText(std::string_view text);
    void printLine(std::string_view text);
    // Draws like printText but without the fit check: a text that does not
    // fit the room left on its row wraps at column 80.
    void writeText(std::string_view text);
    void lineEnd();
    void setScrolling(Scrolling scrolling) { scrolling_ = scrolling; }
    // Rings the bell: a damage of its own, the cells stay as they are.
    void bell();

    // Blanks one row in the given attribute; the cursor does not move.
    void blankRow(int row, std::uint8_t attr);
    // Puts the cursor where something outside the console left it.
    void placeCursor(int row, int column);
    // The cursor after column 80 of the row: the line is full, and the next
    // glyph drawn first ends the line.
    void placeLineFull(int row);

    int row() const { return row_; }
    int column() const { return column_; }  // 81: the line is full
    int foreground() const { return foreground_; }
    int background() const { return background_; }
    std::uint8_t attribute() const { return attr_; }
    const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }

    // The damage so far; taking it starts a new one.
    const Damage& damage() const { return damage_; }
    Damage takeDamage();
    // Every cell counts as drawn: whoever shows the screen compares them all
    // with what it knows is shown (after a resize, or rows drawn past it).
    void markAllDrawn();

private:
    static std::size_t index(int row, int column) {
        return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
    }
    void drawGlyph(std::uint8_t byte);
    void drawByte(std::uint8_t byte);
    void scrollWindow();
    void scrollScreen();
    void tab();
    void markDrawn(int row, int column) { damage_.drawn[static_cast<std::size_t>(row - 1)].set(static_cast<std::size_t>(column - 1)); }
    void markScrolled(Scrolling region);

    std::array<Cell, kRows * kColumns> cells_{};
    int row_ = 1;
    int column_ = 1;
    int foreground_ = 7;
    int background_ = 0;
    std::uint8_t attr_ = 7;
    Scrolling scrolling_ = Scrolling::Window;
    Damage damage_;
};

}  // namespace halvorin
