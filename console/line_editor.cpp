// The keys of the line editor.
#include "console/line_editor.hpp"

#include <algorithm>

namespace halvorin {

namespace {

// Only ASCII letters and digits count, so an underscore, an apostrophe or a byte from 128 up
// separates words for wordLeft and wordRight.
bool isWordCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isBellScan(std::uint8_t s) {
    switch (s) {
    case scan::Up: case scan::Down: case scan::CtrlHome: case scan::CtrlPgDn:
    case scan::PgUp: case scan::PgDn: case scan::CtrlPgUp: case scan::CtrlPrtSc:
    case scan::ShiftTab: case scan::Ctrl2:
        return true;
    default:
        break;
    }
    return isAltKeyScan(s)                                // Alt with a letter, a digit, - or =
           || (s >= scan::ShiftF1 && s <= scan::AltF10)   // F1-F10 with Shift, Ctrl, Alt
           || (s >= scan::ShiftF11 && s <= scan::AltF12);  // F11, F12 likewise
}

}  // namespace

// The entry session sends these bytes from a terminal straight to typeGroup, while redirected
// input reaches it through applyKey's default case. A byte listed here must therefore have no case
// of its own in applyKey, or the two inputs would differ.
bool isTypedCharacter(std::uint8_t byte) {
    if (byte >= 32) return true;
    switch (byte) {
    case control::CtrlA: case control::CtrlD: case control::CtrlO: case control::CtrlP: case control::CtrlQ:
    case control::CtrlS: case control::CtrlV: case control::CtrlW: case control::CtrlX: case control::CtrlY:
    case control::CtrlZ:
        return true;
    default:
        return false;
    }
}

// Keeps the leftmost change. npos is the largest index, so the first change after a take replaces
// it.
void LineEditor::changedFrom(std::size_t index) { firstChange_ = std::min(firstChange_, index); }

// Reading clears the mark, so a second call before another change gives npos, which the redraw
// takes as nothing to do.
std::size_t LineEditor::takeFirstChange() {
    const std::size_t first = firstChange_;
    firstChange_ = std::string::npos;
    return first;
}

// Leaves cursor_ alone: the caller keeps it within the line. A count of zero returns early so that
// an unchanged line is not marked for redrawing.
void LineEditor::erase(std::size_t from, std::size_t count) {
    if (count == 0) return;
    line_.erase(from, count);
    changedFrom(from);
}

LineEditor::Outcome LineEditor::typeGroup(const std::string& characters) {
    // Overwriting replaces up to the end of the line, then extends it.
    const std::size_t grows = insert_ ? characters.size()
                                      : characters.size() - std::min(characters.size(), line_.size() - cursor_);
    // Tested before anything changes, so a refused group leaves line and cursor as they were. On a
    // full line with the cursor at 250, overwriting 5 characters grows it by 0 and passes; 6 would
    // grow it by 1 and ring.
    if (line_.size() + grows > kMaxLength) return Outcome::Bell;
    if (insert_) {
        line_.insert(cursor_, characters);
    } else {
        line_.replace(cursor_, std::min(characters.size(), line_.size() - cursor_), characters);
    }
    changedFrom(cursor_);
    cursor_ += characters.size();
    return Outcome::Continue;
}

// Skips separators, then the word before them: in "one two", index 4 goes to 0.
void LineEditor::wordLeft() {
    while (cursor_ > 0 && !isWordCharacter(line_[cursor_ - 1])) --cursor_;
    while (cursor_ > 0 && isWordCharacter(line_[cursor_ - 1])) --cursor_;
}

// Stops on the next word's first character or at the line's end: in "one two", index 1 goes to 4.
void LineEditor::wordRight() {
    while (cursor_ < line_.size() && isWordCharacter(line_[cursor_])) ++cursor_;
    while (cursor_ < line_.size() && !isWordCharacter(line_[cursor_])) ++cursor_;
}

LineEditor::Outcome LineEditor::applyKey(const KeyCode& key) {
    if (key.size() == 1) {
        const auto c = static_cast<std::uint8_t>(key[0]);
        switch (c) {
        case control::Enter: return Outcome::Enter;
        case control::CtrlC: return Outcome::Break;
        case control::Backspace:
            if (cursor_ > 0) {
                --cursor_;
                erase(cursor_, 1);
            } else {
                // At the start of the line Backspace removes the character under the cursor; the
                // minimum makes this 0 on an empty line.
                erase(0, std::min<std::size_t>(1, line_.size()));
            }
            return Outcome::Continue;
        // These keys re-enter once as two-byte codes, and so share the insert mode rules below.
        case control::CtrlRightBracket: return applyKey(extendedKey(scan::Left));
        case control::CtrlBackslash: return applyKey(extendedKey(scan::Right));
        case control::CtrlK: return applyKey(extendedKey(scan::Home));
        case control::CtrlN: return applyKey(extendedKey(scan::End));
        case control::CtrlB: return applyKey(extendedKey(scan::CtrlLeft));
        case control::CtrlF: return applyKey(extendedKey(scan::CtrlRight));
        case control::CtrlE: return applyKey(extendedKey(scan::CtrlEnd));
        case control::CtrlR: return applyKey(extendedKey(scan::Ins));
        case control::Escape:
        case control::CtrlU:
            erase(0, line_.size());
            cursor_ = 0;
            insert_ = false;
            return Outcome::Continue;
        // Blanks up to the next multiple of 8: 3 from index 5, 8 from index 8. In overwrite mode
        // they replace what is there.
        case control::Tab: return typeGroup(std::string(8 - cursor_ % 8, ' '));
        case control::CtrlJ: insert_ = false; return Outcome::Continue;
        case 0:  // Ctrl-2
        case control::CtrlCaret: case control::CtrlUnderscore: case control::CtrlL: case control::CtrlG:
            return Outcome::Bell;
        default:
            if (isTypedCharacter(c)) return typeGroup(key);
            return Outcome::Continue;  // Ctrl-T and the like
        }
    }
    // An empty key also ends here, before scanCode reads a second byte.
    if (!isExtended(key)) return Outcome::Continue;
    const std::uint8_t s = scanCode(key);
    switch (s) {
    case scan::Del:
        if (cursor_ < line_.size()) erase(cursor_, 1);
        return Outcome::Continue;
    case scan::Left:
        if (cursor_ > 0) --cursor_;
        break;
    case scan::Right:
        if (cursor_ < line_.size()) {
            ++cursor_;
        } else {
            // Past the end, Right appends a blank; insert mode goes off even if a full line
            // refuses it.
            insert_ = false;
            return typeGroup(" ");
        }
        break;
    case scan::Home: cursor_ = 0; break;
    case scan::End: cursor_ = line_.size(); break;
    case scan::CtrlLeft: wordLeft(); break;
    case scan::CtrlRight: wordRight(); break;
    case scan::CtrlEnd: erase(cursor_, line_.size() - cursor_); break;
    case scan::Ins:
        insert_ = !insert_;
        return Outcome::Continue;
    default:
        return isBellScan(s) ? Outcome::Bell : Outcome::Continue;
    }
    // Reached by the cases that break: cursor moves and Ctrl-End end insert mode, while Del and
    // Backspace return earlier and keep it.
    insert_ = false;
    return Outcome::Continue;
}

}  // namespace halvorin
