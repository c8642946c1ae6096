// The console on a terminal: the screen model drawn through the writer, keys
// through the decoder, and the modes for redirected input and output.
#include "console/console.hpp"

#include "console/terminal_modes.hpp"

#include <algorithm>
#include <string>

namespace halvorin {

Console::Console(TerminalPort& terminal, TerminalFamily family)
    : terminal_(terminal), decoder_(family), redirected_(terminal_) {}

Console::~Console() = default;

void Console::start() {
    if (started_) return;
    started_ = true;
    drawing_ = terminal_.outputIsTerminal();
    if (drawing_) {
        const auto size = terminal_.size();
        if (size && (size->rows < TextScreen::kRows || size->columns < TextScreen::kColumns)) {
            finished_ = true;
            throw StartupFailure("Halvorin needs a terminal of at least 80 columns and 25 rows; this one has " +
                                 std::to_string(size->columns) + " columns and " + std::to_string(size->rows) +
                                 " rows");
        }
        terminal_.setRestoreSequence(modesRestoreForSignal());
        terminal_.enterRaw();
        writer_.start(size ? size->rows : TextScreen::kRows, size ? size->columns : TextScreen::kColumns);
        flush();
    } else {
        terminal_.enterRaw();
    }
}

std::optional<std::pair<int, int>> Console::cellPixelsNow() const {
    if (!drawing_) return std::nullopt;
    const auto size = terminal_.size();
    if (!size || size->width <= 0 || size->height <= 0 || size->columns <= 0 || size->rows <= 0) return std::nullopt;
    const int width = size->width / size->columns;
    const int height = size->height / size->rows;
    if (width <= 0 || height <= 0) return std::nullopt;
    return std::pair{width, height};
}

void Console::removeOnSignal(std::string_view bytes) {
    if (drawing_) terminal_.setRestoreSequence(std::string(bytes) + modesRestoreForSignal());
}

// Until the start, and on an output that is no terminal, the damage waits.
// Under an overlay the cells it covers are left out: clearOverlay compares
// them all. A clear or a scroll moves what the terminal shows, overlay and
// all, so the overlay is sent again after it.
void Console::drawDamage() {
    if (!drawing_) return;
    TextScreen::Damage damage = screen_.takeDamage();
    if (!overlay_) return writer_.draw(screen_, damage);
    const bool moved = damage.cleared || damage.scrolls > 0;
    if (!moved) {
        for (int r = 1; r <= overlay_->pictureRows; ++r) damage.drawn[static_cast<std::size_t>(r - 1)].reset();
        if (overlay_->bottomRow) damage.drawn[TextScreen::kRows - 1].reset();
    }
    writer_.draw(screen_, damage);
    if (moved) sendOverlay();
}

void Console::flush() {
    if (!drawing_) return;
    drawDamage();
    if (writer_.pending() > 0) terminal_.write(writer_.take());
}

void Console::initTextScreen() {
    // The terminal already is an 80-column colour text screen: nothing changes.
    flush();
}

void Console::clearScreen() {
    screen_.clearScreen();
    flush();
}

void Console::setColor(int foreground, const CallSite& where) { screen_.setColor(foreground, where); }

void Console::setColor(int foreground, int background, const CallSite& where) {
    screen_.setColor(foreground, background, where);
}

void Console::locate(int row, int column, const CallSite& where) { screen_.locate(row, column, where); }

void Console::printText(std::string_view text) {
    if (!drawing_) return redirected_.printText(text);
    screen_.printText(text);
    flush();
}

void Console::printLine(std::string_view text) {
    if (!drawing_) return redirected_.printLine(text);
    screen_.printText(text);
    screen_.lineEnd();
    flush();
}

void Console::writeText(std::string_view text) {
    if (!drawing_) return redirected_.writeText(text);
    screen_.writeText(text);
    flush();
}

void Console::lineEnd() {
    if (!drawing_) return redirected_.lineEnd();
    screen_.lineEnd();
    flush();
}

void Console::bell() {
    if (!drawing_) return redirected_.bell();
    screen_.bell();
    flush();
}

void Console::showCursor(CursorShape shape) {
    shownCursor_ = shape;
    if (!drawing_) return;
    drawDamage();
    writer_.showCursor(screen_.row(), screen_.column(), shape);
    flush();
}

void Console::hideCursor() {
    shownCursor_.reset();
    if (!drawing_) return;
    drawDamage();
    writer_.hideCursor();
    flush();
}

void Console::keepModes() {
    if (drawing_) terminal_.resumeRaw();
}

void Console::scrollWholeScreen() { screen_.setScrolling(TextScreen::Scrolling::WholeScreen); }

void Console::feedInput() {
    if (terminal_.takeResize()) handleResize();
    // Continued after a stop: raw mode and the whole screen again.
    if (terminal_.takeContinue() && terminal_.resumeRaw()) handleResize();
    const std::string bytes = terminal_.readAvailable();
    if (!bytes.empty()) decoder_.feed(bytes, terminal_.nowMs());
}

void Console::handleResize() {
    if (!drawing_) return;
    const auto size = terminal_.size();
    if (!size) return;
    // A terminal too small for the screen shows it garbled until it grows
    // back; then everything is drawn again from the cells.
    if (size->rows < TextScreen::kRows || size->columns < TextScreen::kColumns) return;
    writer_.start(size->rows, size->columns);
    if (overlay_ && overlay_->pixelGraphic && overlay_->pictureRows > 0) {
        const bool sameCells = overlayCellWidth_ > 0 && size->width > 0 && size->height > 0 &&
                               size->width / size->columns == overlayCellWidth_ &&
                               size->height / size->rows == overlayCellHeight_;
        if (!sameCells) {
            if (!overlay_->removal.empty()) writer_.drawPast(overlay_->removal, 1, TextScreen::kWindowRows);
            overlay_->picture.clear();
            overlay_->pictureRows = 0;
        }
    }
    screen_.markAllDrawn();
    drawDamage();
    sendOverlay();
    // A cursor that was shown (line entry waiting for a key) is shown again,
    // where it stood and in its shape.
    if (shownCursor_) writer_.showCursor(screen_.row(), screen_.column(), *shownCursor_);
    flush();
}

std::optional<KeyEvent> Console::nextEvent() {
    if (!held_.empty()) {
        KeyEvent e = held_.front();
        held_.pop_front();
        return e;
    }
    feedInput();
    return decoder_.next(terminal_.nowMs());
}

void Console::waitForEvent() { waitForEventOr(-1, -1); }

void Console::waitForEventOr(int other, int maxMs) {
    // Events already decoded (a key behind a swallowed one, in the same
    // read) are handed out before anything is awaited.
    if (!held_.empty() || decoder_.hasEvent()) return;
    if (terminal_.inputEnded()) {
        // A lone Escape that came last is still a key.
        if (const auto deadline = decoder_.deadline()) {
            terminal_.sleepMs(static_cast<int>(std::max<std::int64_t>(0, *deadline - terminal_.nowMs())));
            return;
        }
        // Nobody can answer any more. The screen may still be there (input
        // that ends without a hang-up): the end of run gives it back.
        throw ProgramEnd{};
    }
    int timeout = maxMs;
    if (const auto deadline = decoder_.deadline()) {
        const auto left = static_cast<int>(std::max<std::int64_t>(0, *deadline - terminal_.nowMs()));
        timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    terminal_.waitForInputOr(other, timeout);
}

void Console::showOverlay(ScreenOverlay overlay) {
    overlay_ = std::move(overlay);
    if (!drawing_) return;
    overlayCellWidth_ = overlayCellHeight_ = 0;
    if (const auto size = terminal_.size(); size && size->width > 0 && size->height > 0 && size->columns > 0 && size->rows > 0) {
        overlayCellWidth_ = size->width / size->columns;
        overlayCellHeight_ = size->height / size->rows;
    }
    // Rows the overlay before covered and this one does not are compared
    // with the screen again.
    screen_.markAllDrawn();
    drawDamage();
    sendOverlay();
    flush();
}

void Console::clearOverlay() {
    if (!overlay_) return;
    const std::string removal = std::move(overlay_->removal);
    overlay_.reset();
    if (!drawing_) return;
    if (!removal.empty()) writer_.drawPast(removal, 1, TextScreen::kWindowRows);
    screen_.markAllDrawn();
    flush();
}

// The writer takes the picture as bytes it does not know the meaning of
// and row 25 as cells, which it sends only where they differ from what the
// terminal is known to show.
void Console::sendOverlay() {
    if (!overlay_) return;
    if (overlay_->pictureRows <= 0) {
    } else if (overlay_->pixelGraphic) {
        if (!overlay_->removal.empty()) writer_.drawPast(overlay_->removal, 1, overlay_->pictureRows);
        writer_.drawPixelsPast(overlay_->picture, 1, overlay_->pictureRows);
    } else {
        writer_.drawPast(overlay_->picture, 1, overlay_->pictureRows);
    }
    if (overlay_->bottomRow) writer_.drawRow(TextScreen::kRows, *overlay_->bottomRow);
}

KeyCode Console::pollKey() {
    if (!terminal_.inputIsTerminal()) {
        const auto byte = terminal_.readByte();
        if (!byte) endProgram();
        if (overlay_ && overlay_->notice) clearOverlay();
        return characterKey(*byte);
    }
    for (;;) {
        const auto event = nextEvent();
        if (!event) return {};
        switch (event->kind) {
        case KeyEvent::Kind::Key:
            if (overlay_ && overlay_->notice) clearOverlay();
            return event->code;
        case KeyEvent::Kind::Swallowed:
            return {};
        case KeyEvent::Kind::Break:
        case KeyEvent::Kind::CursorReport:
        case KeyEvent::Kind::DeviceAttributes:
        case KeyEvent::Kind::WindowPixels:
        case KeyEvent::Kind::GraphicsReply:
            continue;
        }
    }
}

KeyCode Console::waitKey() {
    for (;;) {
        KeyCode key = pollKey();
        if (!key.empty()) return key;
        waitForEvent();
    }
}

void Console::drainKeys() {
    if (!terminal_.inputIsTerminal()) return;
    held_.clear();
    while (nextEvent()) {
    }
    // A lone Escape still waiting for its timeout was typed too.
    if (const auto deadline = decoder_.deadline()) {
        terminal_.waitForInput(static_cast<int>(std::max<std::int64_t>(0, *deadline - terminal_.nowMs())));
        while (nextEvent()) {
        }
    }
}

void Console::pause(int ms) { terminal_.sleepMs(ms); }

void Console::endProgram() { throw ProgramEnd{}; }

void Console::finish() {
    if (finished_ || !started_) {
        terminal_.leaveRaw();
        return;
    }
    finished_ = true;
    if (drawing_) {
        const int row = screen_.row();
        const int column = screen_.column();
        overlay_.reset();
        screen_.blankRow(TextScreen::kRows, attributeOf(7, 0));
        drawDamage();
        writer_.finish(row, column);
        flush();
    }
    terminal_.leaveRaw();
}

bool Console::askCursorPosition(int& row, int& column) {
    terminal_.write("\x1b[6n");
    decoder_.expectCursorReport();
    const std::int64_t until = terminal_.nowMs() + 1000;
    for (;;) {
        feedInput();
        while (const auto event = decoder_.next(terminal_.nowMs())) {
            if (event->kind == KeyEvent::Kind::CursorReport) {
                row = event->row;
                column = event->column;
                return true;
            }
            held_.push_back(*event);
        }
        const std::int64_t left = until - terminal_.nowMs();
        if (left <= 0) {
            decoder_.cancelCursorReport();
            return false;
        }
        terminal_.waitForInput(static_cast<int>(std::min<std::int64_t>(left, 50)));
    }
}

namespace {

// The text area and one cell in pixels, then the device attributes, which
// every terminal answers, last: their answer ends the wait.
constexpr std::string_view kPixelQuestions = "\x1b[14t\x1b[16t\x1b[c";
// Then, of a terminal of class VT220 or later, kitty's graphics query (a
// 1x1 picture that is only checked, never kept) and the attributes again.
// tmux and screen, which answer as a VT100, take an APC for a new window
// title: they are never sent it.
constexpr std::string_view kKittyQuestion = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
constexpr int kVt220Class = 62;

}  // namespace

TerminalPixels Console::askPixels(int maxMs) {
    TerminalPixels told;
    if (!drawing_ || !terminal_.inputIsTerminal()) return told;
    const auto size = terminal_.size();
    int areaWidth = 0;
    int areaHeight = 0;
    terminal_.write(kPixelQuestions);
    const std::int64_t until = terminal_.nowMs() + maxMs;
    int answers = 0;    // device attributes answered so far
    int awaited = 1;    // device attributes asked for
    for (;;) {
        feedInput();
        while (const auto event = decoder_.next(terminal_.nowMs())) {
            switch (event->kind) {
            case KeyEvent::Kind::DeviceAttributes:
                told.sixel = told.sixel || event->sixel;
                if (++answers == 1 && event->report >= kVt220Class && !told.kitty) {
                    terminal_.write(kKittyQuestion);
                    awaited = 2;
                }
                break;
            case KeyEvent::Kind::GraphicsReply:
                told.kitty = true;
                break;
            case KeyEvent::Kind::WindowPixels:
                if (event->report == 6) {
                    told.cellHeight = event->row;
                    told.cellWidth = event->column;
                } else {
                    areaHeight = event->row;
                    areaWidth = event->column;
                }
                break;
            default:
                held_.push_back(*event);
            }
        }
        const std::int64_t left = until - terminal_.nowMs();
        if (answers >= awaited || left <= 0 || terminal_.inputEnded()) break;
        terminal_.waitForInput(static_cast<int>(left));
    }
    // The kernel's own size wins; a cell the terminal reports comes next,
    // then its text area shared among its cells.
    if (size && size->width > 0 && size->height > 0) {
        told.cellWidth = size->width / size->columns;
        told.cellHeight = size->height / size->rows;
    } else if ((told.cellWidth <= 0 || told.cellHeight <= 0) && size && areaWidth > 0 && areaHeight > 0) {
        told.cellWidth = areaWidth / size->columns;
        told.cellHeight = areaHeight / size->rows;
    }
    if (told.cellWidth <= 0 || told.cellHeight <= 0) told.cellWidth = told.cellHeight = 0;
    return told;
}

void Console::handOver() {
    if (drawing_) {
        drawDamage();
        writer_.handOver(screen_.row(), screen_.column());
        flush();
    }
    terminal_.leaveRaw();
}

void Console::takeBack() {
    terminal_.enterRaw();
    if (!drawing_) return;
    int row = 0;
    int column = 0;
    if (terminal_.inputIsTerminal() && askCursorPosition(row, column)) screen_.placeCursor(row, column);
    writer_.takeBack();
    flush();
}

}  // namespace halvorin
