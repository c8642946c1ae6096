// Drawing, wrapping and scrolling rules of the 80x25 text screen.
#include "console/text_screen.hpp"

#include <algorithm>
#include <utility>

namespace halvorin {

// Foregrounds 16 to 31 are the blinking forms of 0 to 15, and only the low three bits of the
// background are kept. Foreground 20 on background 1 gives 16 + 4 + 128 = 148.
std::uint8_t attributeOf(int foreground, int background) {
    const int blink = foreground >= 16 ? 128 : 0;
    return static_cast<std::uint8_t>((background % 8) * 16 + foreground % 16 + blink);
}

bool TextScreen::Damage::any() const {
    return cleared || scrolls > 0 || bells > 0 ||
           std::any_of(drawn.begin(), drawn.end(), [](const auto& row) { return row.any(); });
}

TextScreen::Damage TextScreen::takeDamage() { return std::exchange(damage_, Damage{}); }

void TextScreen::markAllDrawn() {
    for (auto& row : damage_.drawn) row.set();
}

// A scroll moves the cells drawn so far with the rows they stand on; the new
// row is drawn in full. Scrolls of two regions cannot be told in order: the
// earlier ones become a compare of every cell.
void TextScreen::markScrolled(Scrolling region) {
    // A full count of 25 is folded into the compare as well, so the count never passes kRows.
    if (damage_.scrolls > 0 && (damage_.scrollRegion != region || damage_.scrolls >= kRows)) {
        markAllDrawn();
        damage_.scrolls = 0;
    }
    damage_.scrollRegion = region;
    ++damage_.scrolls;
    const int last = region == Scrolling::Window ? kWindowRows : kRows;
    auto& drawn = damage_.drawn;
    // The marks move up just as the cells do; for the window, the marks of row 25 stay put.
    std::copy(drawn.begin() + 1, drawn.begin() + last, drawn.begin());
    drawn[static_cast<std::size_t>(last - 1)].set();
}

void TextScreen::clearScreen() {
    std::fill(cells_.begin(), cells_.end(), Cell{' ', attr_});
    row_ = 1;
    column_ = 1;
    // Whatever was drawn or scrolled before is gone with it.
    damage_ = Damage{attr_, Scrolling::Window, 0, {}, damage_.bells};
}

void TextScreen::bell() { ++damage_.bells; }

void TextScreen::setColor(int foreground, const CallSite& where) {
    setColor(foreground, background_, where);
}

void TextScreen::setColor(int foreground, int background, const CallSite& where) {
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
        fatalError(IllegalFunctionCall, where);
    }
    // The colours are kept as given although the attribute drops a background bit: after
    // background 9, background() returns 9 while cells are drawn with 1.
    foreground_ = foreground;
    background_ = background;
    attr_ = attributeOf(foreground, background);
}

void TextScreen::locate(int row, int column, const CallSite& where) {
    if (row < 1 || row > kRows || column < 1 || column > kColumns) fatalError(IllegalFunctionCall, where);
    row_ = row;
    column_ = column;
}

void TextScreen::placeCursor(int row, int column) {
    row_ = std::clamp(row, 1, kRows);
    column_ = std::clamp(column, 1, kColumns);
}

void TextScreen::placeLineFull(int row) {
    row_ = std::clamp(row, 1, kRows);
    column_ = kColumns + 1;
}

void TextScreen::printText(std::string_view text) {
    // At column 75 the room is 6, so a text of 10 bytes starts on the next row. At column 1 no
    // line is ended first: a text longer than 80 would not fit there either and simply wraps.
    // Control bytes count towards the size.
    const auto room = static_cast<std::size_t>(kColumns + 1 - column_);
    if (text.size() > room && column_ != 1) lineEnd();
    writeText(text);
}

void TextScreen::printLine(std::string_view text) {
    printText(text);
    // A text that ends in column 80 leaves the cursor at 81, so this moves down one row and leaves
    // no empty row between.
    lineEnd();
}

void TextScreen::writeText(std::string_view text) {
    for (const char c : text) drawByte(static_cast<std::uint8_t>(c));
}

void TextScreen::lineEnd() {
    column_ = 1;
    if (scrolling_ == Scrolling::WholeScreen) {
        if (row_ < kRows) {
            ++row_;
        } else {
            scrollScreen();
        }
        return;
    }
    if (row_ < kWindowRows) {
        ++row_;
        return;
    }
    scrollWindow();
    row_ = kWindowRows;  // from row 25 too: the window scrolls and the cursor goes to row 24
}

void TextScreen::blankRow(int row, std::uint8_t attr) {
    for (int c = 1; c <= kColumns; ++c) {
        // The row is not checked here and must be 1 to 25.
        cells_[index(row, c)] = Cell{' ', attr};
        markDrawn(row, c);
    }
}

void TextScreen::scrollWindow() {
    // Cells 80 to 1919 move to the front; row 25 begins at cell 1920 and is not touched. Copying
    // forwards is right for this overlap because the target lies before the source.
    std::copy(cells_.begin() + kColumns, cells_.begin() + kWindowRows * kColumns, cells_.begin());
    std::fill(cells_.begin() + (kWindowRows - 1) * kColumns, cells_.begin() + kWindowRows * kColumns,
              Cell{' ', attr_});
    markScrolled(Scrolling::Window);
}

void TextScreen::scrollScreen() {
    std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - kColumns, cells_.end(), Cell{' ', attr_});
    markScrolled(Scrolling::WholeScreen);
}

void TextScreen::drawGlyph(std::uint8_t byte) {
    // The wrap waits for the next glyph, so filling column 80 of the last row does not scroll by
    // itself.
    if (column_ > kColumns) lineEnd();
    Cell& cell = cells_[index(row_, column_)];
    cell = Cell{byte, attr_};
    markDrawn(row_, column_);
    ++column_;
}

void TextScreen::tab() {
    // At least one blank is drawn, even on a tab stop: column 1 goes to 9, and 9 to 17. From a
    // full line the first blank wraps, and the tab ends at column 9 of the new row.
    do {
        drawGlyph(' ');
    } while ((column_ - 1) % 8 != 0);
}

void TextScreen::drawByte(std::uint8_t byte) {
    switch (byte) {
    case 7:
        bell();
        return;
    case 9:
        tab();
        return;
    // Each of the two ends a line, so a CR LF pair ends two.
    case 10:
    case 13:
        lineEnd();
        return;
    case 11:
        row_ = 1;
        column_ = 1;
        return;
    case 12:
        clearScreen();
        return;
    case 28:
        // The cursor moves (28 to 31) draw nothing and never scroll. Moving right from column 80
        // or 81 goes on to the next row, but on rows 24 and 25 the cursor stays.
        if (column_ < kColumns) {
            ++column_;
        } else if (row_ <= 23) {
            ++row_;
            column_ = 1;
        }
        return;
    case 29:
        if (column_ > 1) {
            column_ = std::min(column_ - 1, kColumns);
        } else if (row_ >= 2 && row_ <= kWindowRows) {
            --row_;
            column_ = kColumns;
        }
        return;
    case 30:
        if (row_ >= 2 && row_ <= kWindowRows) --row_;
        return;
    case 31:
        if (row_ <= 23) ++row_;
        return;
    default:
        // Other low values, such as 0 and 8, are drawn as characters too.
        drawGlyph(byte);
    }
}

}  // namespace halvorin
