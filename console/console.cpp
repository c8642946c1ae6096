// The console on a terminal: the screen model drawn through the writer, keys
// through the decoder, and the modes for redirected input and output.
#include "console/console.hpp"

#include "console/terminal_modes.hpp"

#include <algorithm>
#include <string>

namespace halvorin {

Console::Console(TerminalPort& terminal, TerminalFamily family)
    : terminal_(terminal),
      decoder_(family),
      questions_(terminal_, decoder_, held_, [this] { feedInput(); }),
      redirected_(terminal_) {}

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
                                 " rows. Make the window larger (xterm -geometry 80x25; in tmux, resize-pane -x 80 "
                                 "-y 25) and start Halvorin again.");
        }
        terminal_.setRestoreSequence(modesRestoreForSignal());
        terminal_.enterRaw();
        writer_.start(size ? size->rows : TextScreen::kRows, size ? size->columns : TextScreen::kColumns);
    } else {
        terminal_.enterRaw();
    }
}

std::optional<CellPixels> Console::cellPixelsNow() const {
    if (!drawing_) return std::nullopt;
    const auto size = terminal_.size();
    const auto cell = size ? cellPixelsOf(*size) : std::nullopt;
    if (!cell || !saneCell(*cell)) return std::nullopt;
    return cell;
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
    if (!overlay_.shown()) return writer_.draw(screen_, damage);
    const bool moved = damage.cleared || damage.scrolls > 0;
    if (!moved) overlay_.mask(damage);
    writer_.draw(screen_, damage);
    if (moved || overlayDue_) overlay_.send(writer_);
    overlayDue_ = false;
}

void Console::flush() {
    if (!drawing_) return;
    drawDamage();
    if (writer_.pending() > 0) terminal_.write(writer_.take());
}

void Console::initTextScreen() {
    // The terminal already is an 80-column colour text screen: nothing changes.
}

void Console::clearScreen() {
    screen_.clearScreen();
}

void Console::setColor(int foreground, const CallSite& where) { screen_.setColor(foreground, where); }

void Console::setColor(int foreground, int background, const CallSite& where) {
    screen_.setColor(foreground, background, where);
}

void Console::locate(int row, int column, const CallSite& where) { screen_.locate(row, column, where); }

void Console::printText(std::string_view text) {
    if (!drawing_) return redirected_.printText(text);
    screen_.printText(text);
}

void Console::printLine(std::string_view text) {
    if (!drawing_) return redirected_.printLine(text);
    screen_.printText(text);
    screen_.lineEnd();
}

void Console::writeText(std::string_view text) {
    if (!drawing_) return redirected_.writeText(text);
    screen_.writeText(text);
}

void Console::lineEnd() {
    if (!drawing_) return redirected_.lineEnd();
    screen_.lineEnd();
}

void Console::bell() {
    if (!drawing_) return redirected_.bell();
    screen_.bell();
}

void Console::showCursor(CursorShape shape) {
    shownCursor_ = shape;
    if (!drawing_) return;
    drawDamage();
    writer_.showCursor(screen_.row(), screen_.column(), shape);
}

void Console::hideCursor() {
    shownCursor_.reset();
    if (!drawing_) return;
    drawDamage();
    writer_.hideCursor();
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
    ++repaints_;
    overlay_.resized(writer_, *size);
    screen_.markAllDrawn();
    overlayDue_ = true;
    drawDamage();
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
    flush();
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
    overlay_.lay(std::move(overlay), drawing_ ? terminal_.size() : std::nullopt);
    if (!drawing_) return;
    // Rows the overlay before covered and this one does not are compared
    // with the screen again. The overlay goes after them, when the answer
    // is complete: the cells the key changes still after this (a highlight
    // drawn again) are never shown a moment late under it.
    screen_.markAllDrawn();
    overlayDue_ = true;
}

void Console::clearOverlay() {
    if (!overlay_.shown()) return;
    const std::string removal = overlay_.take();
    overlayDue_ = false;
    if (!drawing_) return;
    if (!removal.empty()) writer_.drawPast(removal, 1, TextScreen::kWindowRows);
    screen_.markAllDrawn();
}

std::optional<std::uint8_t> Console::readInputByte() {
    // The read may block.
    flush();
    return terminal_.readByte();
}

void Console::drawBeside(std::string_view bytes, bool pixels) {
    if (!drawing_ || bytes.empty()) return;
    drawDamage();
    writer_.drawBeside(bytes, pixels);
}

KeyCode Console::pollKey() {
    if (!terminal_.inputIsTerminal()) {
        const auto byte = readInputByte();
        if (!byte) endProgram();
        if (overlay_.notice()) clearOverlay();
        return characterKey(*byte);
    }
    for (;;) {
        const auto event = nextEvent();
        if (!event) return {};
        switch (event->kind) {
        case KeyEvent::Kind::Key:
            if (overlay_.notice()) clearOverlay();
            return event->code;
        case KeyEvent::Kind::Swallowed:
            return {};
        case KeyEvent::Kind::Break:
        case KeyEvent::Kind::CursorReport:
        case KeyEvent::Kind::DeviceAttributes:
        case KeyEvent::Kind::WindowPixels:
        case KeyEvent::Kind::GraphicsReply:
        case KeyEvent::Kind::ControlString:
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
        flush();
        terminal_.waitForInput(static_cast<int>(std::max<std::int64_t>(0, *deadline - terminal_.nowMs())));
        while (nextEvent()) {
        }
    }
}

void Console::pause(int ms) {
    flush();
    terminal_.sleepMs(ms);
}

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
        overlay_.drop();
        screen_.blankRow(TextScreen::kRows, attributeOf(7, 0));
        drawDamage();
        writer_.finish(row, column);
        flush();
    }
    terminal_.leaveRaw();
}

TerminalPixels Console::askPixels(int maxMs) {
    if (!drawing_ || !terminal_.inputIsTerminal()) return {};
    // The questions go after what is drawn; the colour question sets a
    // colour behind the writer's back.
    flush();
    const TerminalPixels told = questions_.pictures(maxMs);
    writer_.forgetColours();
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
    if (terminal_.inputIsTerminal()) {
        if (const auto place = questions_.cursorPosition()) screen_.placeCursor(place->first, place->second);
    }
    writer_.takeBack();
}

}  // namespace halvorin
