// The line editor's state and keys, as plain data: the entry line, the
// cursor index and insert mode, changed by one key or one group of typed
// characters at a time. Drawing is left to prompted line entry.
#pragma once

#include "console/keycode.hpp"

#include <cstddef>
#include <string>

namespace halvorin {

class LineEditor {
public:
    static constexpr std::size_t kMaxLength = 255;

    enum class Outcome { Continue, Bell, Enter, Break };

    // A key that is not a typed character (typed characters go in groups).
    Outcome applyKey(const KeyCode& key);
    // Up to 16 typed characters that arrived together: taken whole, or
    // refused whole (Bell) when the line would grow past 255 characters.
    Outcome typeGroup(const std::string& characters);

    const std::string& line() const { return line_; }
    std::size_t cursor() const { return cursor_; }
    bool insertMode() const { return insert_; }
    // The first index whose character changed since the last call, and the
    // length the line had then: what must be redrawn.
    std::size_t takeFirstChange();
    std::size_t drawnLength() const { return drawnLength_; }
    void markDrawn() { drawnLength_ = line_.size(); }

private:
    void changedFrom(std::size_t index);
    void erase(std::size_t from, std::size_t count);
    void wordLeft();
    void wordRight();

    std::string line_;
    std::size_t cursor_ = 0;
    bool insert_ = false;
    std::size_t firstChange_ = std::string::npos;
    std::size_t drawnLength_ = 0;
};

// A byte that the editor takes as a typed character: 32 to 255 and a few
// control characters (Ctrl-A, D, O, P, Q, S, V, W, X, Y, Z).
bool isTypedCharacter(std::uint8_t byte);

}  // namespace halvorin
