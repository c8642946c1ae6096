// Prompted line entry: the editor drawn on the screen from where the prompt
// ended, its keys read from the terminal (or from redirected input), and
// the conversion of the finished line.
#include "console/line_entry.hpp"

#include "console/line_editor.hpp"

#include <deque>

namespace halvorin {

namespace {

constexpr std::size_t kGroupSize = 16;
constexpr auto kColumns = static_cast<std::size_t>(TextScreen::kColumns);

// Where the entry stands on the screen: index i of the line is drawn at
// offset (startColumn - 1 + i) from the start of startRow.
struct EntryPlace {
    int startRow;
    int startColumn;

    int rowOf(std::size_t index) const {
        return startRow + static_cast<int>((static_cast<std::size_t>(startColumn - 1) + index) / kColumns);
    }
    int columnOf(std::size_t index) const {
        return static_cast<int>((static_cast<std::size_t>(startColumn - 1) + index) % kColumns) + 1;
    }
    // Whether index falls on column 1 of a row after the entry's first cell.
    bool startsRow(std::size_t index) const {
        const std::size_t offset = static_cast<std::size_t>(startColumn - 1) + index;
        return offset > 0 && offset % kColumns == 0;
    }
};

class EntrySession {
public:
    // Column 81 (the prompt filled its row) puts the first character at
    // column 1 of the next row, scrolling the window when that row is below
    // it, once that character is drawn.
    EntrySession(Console& console) : console_(console) {
        const TextScreen& s = console_.screen();
        place_ = {s.row(), s.column()};
    }

    std::string run() {
        for (;;) {
            showCursor();
            const auto outcome = nextStep();
            if (outcome == LineEditor::Outcome::Bell) console_.bell();
            if (outcome == LineEditor::Outcome::Enter) {
                moveTo(editor_.line().size());
                console_.hideCursor();
                return editor_.line();
            }
            if (outcome == LineEditor::Outcome::Break) {
                moveTo(editor_.line().size());
                console_.hideCursor();
                throw BreakRequest{};
            }
            redraw();
        }
    }

private:
    // One key, or one group of typed characters, from the keyboard.
    LineEditor::Outcome nextStep() {
        if (!console_.inputIsTerminal()) return fromRedirectedInput();
        const KeyEvent first = waitEvent();
        console_.hideCursor();
        if (first.kind == KeyEvent::Kind::Break) return LineEditor::Outcome::Break;
        if (first.kind != KeyEvent::Kind::Key) return LineEditor::Outcome::Continue;
        if (!isTypedKey(first.code)) return editor_.applyKey(first.code);
        std::string group = first.code;
        while (group.size() < kGroupSize) {
            auto more = peekEvent();
            if (!more || more->kind != KeyEvent::Kind::Key || !isTypedKey(more->code)) break;
            group += more->code;
            lookahead_.pop_front();
        }
        return editor_.typeGroup(group);
    }

    LineEditor::Outcome fromRedirectedInput() {
        const auto byte = console_.readInputByte();
        if (!byte) fatalError(InputPastEndOfFile);
        return editor_.applyKey(characterKey(*byte));
    }

    static bool isTypedKey(const KeyCode& k) {
        return k.size() == 1 && isTypedCharacter(static_cast<std::uint8_t>(k[0]));
    }

    KeyEvent waitEvent() {
        for (;;) {
            if (!lookahead_.empty()) {
                KeyEvent e = lookahead_.front();
                lookahead_.pop_front();
                return e;
            }
            if (auto e = console_.nextEvent()) return *e;
            console_.waitForEvent();
        }
    }

    std::optional<KeyEvent> peekEvent() {
        if (lookahead_.empty()) {
            auto e = console_.nextEvent();
            if (!e) return std::nullopt;
            lookahead_.push_back(*e);
        }
        return lookahead_.front();
    }

    // A character's position below the window's last row scrolls the window
    // first, as drawing a character past the end of that row does. The
    // position after the last character, when that character filled its row,
    // is the line-full state of that row, as printText leaves it: nothing
    // scrolls before a further character is drawn, and a line end goes to
    // the row below the entry.
    void moveTo(std::size_t index) {
        TextScreen& s = console_.screen();
        if (index == editor_.line().size() && place_.startsRow(index)) {
            s.placeLineFull(place_.rowOf(index) - 1);
            return;
        }
        while (place_.startRow <= TextScreen::kWindowRows && place_.rowOf(index) > TextScreen::kWindowRows) {
            s.placeCursor(TextScreen::kWindowRows, 1);
            s.lineEnd();
            --place_.startRow;
        }
        s.placeCursor(place_.rowOf(index), place_.columnOf(index));
    }

    void showCursor() {
        moveTo(editor_.cursor());
        console_.showCursor(editor_.insertMode() ? CursorShape::Block : CursorShape::Underline);
    }

    // Rewrites the line from its first changed character and blanks the
    // cells it no longer covers.
    void redraw() {
        const std::size_t first = editor_.takeFirstChange();
        if (first == std::string::npos) return;
        const std::string& line = editor_.line();
        const std::size_t oldLength = editor_.drawnLength();
        std::string text = first < line.size() ? line.substr(first) : std::string();
        if (oldLength > line.size()) text.append(oldLength - std::max(line.size(), first), ' ');
        editor_.markDrawn();
        if (text.empty()) return;
        TextScreen& s = console_.screen();
        moveTo(first);
        s.writeText(text);
        // Text that ran past row 24 scrolled the window: the entry moved up.
        const std::size_t end = first + text.size();
        const int expectedRow = place_.rowOf(end - 1);
        if (s.row() < expectedRow) place_.startRow -= expectedRow - s.row();
        console_.flush();
    }

    Console& console_;
    LineEditor editor_;
    EntryPlace place_{1, 1};
    std::deque<KeyEvent> lookahead_;
};

}  // namespace

std::optional<std::string> convertEntry(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) return std::string();
    if (line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) return std::string(line.substr(i + 1));
        for (std::size_t j = close + 1; j < line.size(); ++j) {
            if (line[j] != ' ') return std::nullopt;
        }
        return std::string(line.substr(i + 1, close - i - 1));
    }
    std::size_t end = line.size();
    while (end > i && line[end - 1] == ' ') --end;
    const std::string_view text = line.substr(i, end - i);
    if (text.find(',') != std::string_view::npos) return std::nullopt;
    return std::string(text);
}

std::string promptLine(Console& console, std::string_view prompt) {
    for (;;) {
        console.writeText(prompt);
        EntrySession session(console);
        const std::string line = session.run();
        console.lineEnd();
        if (auto result = convertEntry(line)) return *result;
        console.lineEnd();
        console.writeText("Redo from start");
        console.lineEnd();
    }
}

}  // namespace halvorin
