// The ANSI writer behind the text screen.
#include "console/terminal_writer.hpp"

#include "console/cp437.hpp"
#include "console/terminal_modes.hpp"

#include <algorithm>

namespace halvorin {

namespace {

// PC colour order (blue, green, cyan, red, ...) onto ANSI order (red, green, yellow, blue, ...).
constexpr std::array<int, 8> kAnsi{0, 4, 2, 6, 1, 5, 3, 7};

int ansiForeground(int pc) { return (pc < 8 ? 30 : 90) + kAnsi[static_cast<std::size_t>(pc % 8)]; }
int ansiBackground(int pc) { return 40 + kAnsi[static_cast<std::size_t>(pc % 8)]; }

std::size_t slot(int row, int column) {
    return static_cast<std::size_t>((row - 1) * TextScreen::kColumns + (column - 1));
}

const std::string kCsi = "\x1b[";

}  // namespace

std::string sgrFor(std::uint8_t attr) {
    std::string s = "0;" + std::to_string(ansiForeground(attr & 15)) + ";" +
                    std::to_string(ansiBackground((attr >> 4) & 7));
    if (attr & 128) s += ";5";
    return s;
}

void TerminalWriter::start(int terminalRows, int terminalColumns) {
    resetState();
    // Whatever ran meanwhile (a shell while the program was stopped) may
    // have changed the cursor: it is sent again when next shown.
    cursorVisible_ = false;
    shape_ = -1;
    out_ += modesAtStart();
    // Blank whatever lies outside the 80x25 screen, once.
    if (terminalColumns > TextScreen::kColumns) {
        for (int r = 1; r <= std::min(terminalRows, TextScreen::kRows); ++r) {
            out_ += kCsi + std::to_string(r) + ";" + std::to_string(TextScreen::kColumns + 1) + "H" + kCsi + "K";
        }
    }
    if (terminalRows > TextScreen::kRows) {
        out_ += kCsi + std::to_string(TextScreen::kRows + 1) + ";1H" + kCsi + "J";
    }
    // The start set the window's scroll region; the cursor is wherever the
    // blanking left it.
    wholeRegion_ = false;
    cursorRow_ = 0;
}

void TerminalWriter::windowRegion() {
    out_ += mode::WindowRegion.set;
    wholeRegion_ = false;
    cursorRow_ = 0;  // setting the region homes the cursor
}

void TerminalWriter::finish(int row, int column) {
    // Resetting the scroll region homes the cursor: place it afterwards.
    out_ += modesAtFinish(shapeTouched_);
    shape_ = -1;
    shapeTouched_ = false;
    cursorRow_ = 0;
    moveTo(row, std::min(column, TextScreen::kColumns));
    out_ += mode::CursorHidden.reset;
    cursorVisible_ = true;
    sentAttr_ = -1;
}

void TerminalWriter::resetState() {
    known_.fill(false);
    cursorRow_ = 0;
    cursorColumn_ = 0;
    sentAttr_ = -1;
}

void TerminalWriter::forget() { resetState(); }

void TerminalWriter::moveTo(int row, int column) {
    if (row == cursorRow_ && column == cursorColumn_) return;
    if (row == cursorRow_ && cursorRow_ != 0) {
        out_ += kCsi + std::to_string(column) + "G";
    } else {
        out_ += kCsi + std::to_string(row) + ";" + std::to_string(column) + "H";
    }
    cursorRow_ = row;
    cursorColumn_ = column;
}

void TerminalWriter::setAttribute(std::uint8_t attr) {
    if (sentAttr_ == attr) return;
    if (sentAttr_ < 0) {
        out_ += kCsi + sgrFor(attr) + "m";
    } else {
        const auto old = static_cast<std::uint8_t>(sentAttr_);
        std::string params;
        auto add = [&params](int p) {
            if (!params.empty()) params += ';';
            params += std::to_string(p);
        };
        if ((old & 15) != (attr & 15)) add(ansiForeground(attr & 15));
        if (((old >> 4) & 7) != ((attr >> 4) & 7)) add(ansiBackground((attr >> 4) & 7));
        if ((old & 128) != (attr & 128)) add(attr & 128 ? 5 : 25);
        out_ += kCsi + params + "m";
    }
    sentAttr_ = attr;
}

void TerminalWriter::glyph(std::uint8_t byte) {
    out_ += cp437Utf8(byte);
    // With autowrap off the cursor stays on column 80 after drawing there.
    if (cursorColumn_ < TextScreen::kColumns) ++cursorColumn_;
    else cursorRow_ = 0;
}

void TerminalWriter::putCell(int row, int column, Cell cell) {
    const auto i = slot(row, column);
    if (known_[i] && shown_[i] == cell) return;
    moveTo(row, column);
    setAttribute(cell.attr);
    glyph(cell.ch);
    shown_[i] = cell;
    known_[i] = true;
}

void TerminalWriter::draw(const TextScreen& screen, const TextScreen::Damage& damage) {
    if (damage.cleared) clearAll(*damage.cleared);
    for (int i = 0; i < damage.scrolls; ++i) {
        if (damage.scrollRegion == TextScreen::Scrolling::Window) {
            scrollWindow();
        } else {
            scrollScreen();
        }
    }
    for (int r = 1; r <= TextScreen::kRows; ++r) {
        const auto& drawn = damage.drawn[static_cast<std::size_t>(r - 1)];
        if (drawn.none()) continue;
        for (int c = 1; c <= TextScreen::kColumns; ++c) {
            if (drawn.test(static_cast<std::size_t>(c - 1))) putCell(r, c, screen.cell(r, c));
        }
    }
    out_.append(static_cast<std::size_t>(damage.bells), '\a');
}

void TerminalWriter::scrollWindow() {
    if (wholeRegion_) windowRegion();
    // A line feed on the bottom margin scrolls only the scroll region.
    moveTo(TextScreen::kWindowRows, 1);
    out_ += '\n';
    scrollShown(TextScreen::kWindowRows);
}

void TerminalWriter::scrollScreen() {
    if (!wholeRegion_) {
        // The whole terminal as the region; this homes the cursor too.
        out_ += mode::WindowRegion.reset;
        wholeRegion_ = true;
        cursorRow_ = 0;
    }
    moveTo(TextScreen::kRows, 1);
    out_ += '\n';
    scrollShown(TextScreen::kRows);
}

// Rows 2 to `rows` moved up by one, as the terminal moved them. The screen
// counts the new row as drawn, so its blanks follow.
void TerminalWriter::scrollShown(int rows) {
    const auto rowSize = static_cast<std::ptrdiff_t>(TextScreen::kColumns);
    const auto end = rowSize * rows;
    std::copy(shown_.begin() + rowSize, shown_.begin() + end, shown_.begin());
    std::copy(known_.begin() + rowSize, known_.begin() + end, known_.begin());
    // The terminal may erase the new row in its default colours: unknown.
    std::fill(known_.begin() + end - rowSize, known_.begin() + end, false);
}

void TerminalWriter::clearAll(std::uint8_t attr) {
    // Terminals do not all erase in the current background: draw the blanks.
    setAttribute(attr);
    const Cell blank{' ', attr};
    for (int r = 1; r <= TextScreen::kRows; ++r) {
        const auto first = slot(r, 1);
        const bool rowDone = std::all_of(known_.begin() + static_cast<std::ptrdiff_t>(first),
                                         known_.begin() + static_cast<std::ptrdiff_t>(first) + TextScreen::kColumns,
                                         [](bool k) { return k; }) &&
                             std::all_of(shown_.begin() + static_cast<std::ptrdiff_t>(first),
                                         shown_.begin() + static_cast<std::ptrdiff_t>(first) + TextScreen::kColumns,
                                         [&](const Cell& c) { return c == blank; });
        if (rowDone) continue;
        moveTo(r, 1);
        out_ += std::string(TextScreen::kColumns, ' ');
        cursorRow_ = 0;
        std::fill(shown_.begin() + static_cast<std::ptrdiff_t>(first),
                  shown_.begin() + static_cast<std::ptrdiff_t>(first) + TextScreen::kColumns, blank);
        std::fill(known_.begin() + static_cast<std::ptrdiff_t>(first),
                  known_.begin() + static_cast<std::ptrdiff_t>(first) + TextScreen::kColumns, true);
    }
}

void TerminalWriter::showCursor(int row, int column, CursorShape shape) {
    const int code = static_cast<int>(shape);
    if (shape_ != code) {
        out_ += shape == CursorShape::Block ? mode::BlockCursor : mode::UnderlineCursor;
        shape_ = code;
        shapeTouched_ = true;
    }
    moveTo(row, std::min(column, TextScreen::kColumns));
    if (!cursorVisible_) out_ += mode::CursorHidden.reset;
    cursorVisible_ = true;
}

void TerminalWriter::hideCursor() {
    if (cursorVisible_) out_ += mode::CursorHidden.set;
    cursorVisible_ = false;
}

void TerminalWriter::forgetRows(int first, int last) {
    std::fill(known_.begin() + static_cast<std::ptrdiff_t>(slot(first, 1)),
              known_.begin() + static_cast<std::ptrdiff_t>(slot(last, TextScreen::kColumns)) + 1, false);
    cursorRow_ = 0;
    cursorColumn_ = 0;
    sentAttr_ = -1;
}

void TerminalWriter::drawPast(std::string_view bytes, int first, int last) {
    out_ += bytes;
    forgetRows(first, last);
}

void TerminalWriter::eraseRows(int first, int last) {
    out_ += kCsi + "0m";
    // From column 80 back to the start of the row: what lies beside the
    // screen (a pane right of it) stays.
    for (int row = first; row <= last; ++row) {
        out_ += kCsi + std::to_string(row) + ";" + std::to_string(TextScreen::kColumns) + "H" + kCsi + "1K";
    }
    forgetRows(first, last);
}

void TerminalWriter::drawPixelsPast(std::string_view bytes, int first, int last) {
    if (!wholeRegion_) {
        // The whole terminal as the region; this homes the cursor too.
        out_ += mode::WindowRegion.reset;
        wholeRegion_ = true;
        cursorRow_ = 0;
    }
    moveTo(first, 1);
    out_ += bytes;
    forgetRows(first, last);
}

void TerminalWriter::drawBeside(std::string_view bytes, bool wholeRegion) {
    if (wholeRegion && !wholeRegion_) {
        out_ += mode::WindowRegion.reset;
        wholeRegion_ = true;
    }
    out_ += bytes;
    cursorRow_ = 0;
    cursorColumn_ = 0;
    sentAttr_ = -1;
}

void TerminalWriter::drawRow(int row, const std::array<Cell, TextScreen::kColumns>& cells) {
    for (int c = 1; c <= TextScreen::kColumns; ++c) putCell(row, c, cells[static_cast<std::size_t>(c - 1)]);
}

void TerminalWriter::handOver(int row, int column) {
    finish(row, column);
    resetState();
}

void TerminalWriter::takeBack() {
    out_ += modesAfterCommand();
    cursorVisible_ = false;
    resetState();
    wholeRegion_ = false;  // the modes set the window's scroll region again
}

std::string TerminalWriter::take() {
    std::string bytes;
    bytes.swap(out_);
    return bytes;
}

}  // namespace halvorin
