// The questions the console asks its terminal (the cursor's place after a
// command; pictures in pixels, the cell size and 24-bit colour) and the
// reading of their answers among the keys the user types meanwhile.
#pragma once

#include "console/key_decoder.hpp"
#include "console/terminal_port.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace halvorin {

// What the terminal says of pictures in its own pixels and of colours.
struct TerminalPixels {
    bool sixel = false;  // attribute 4 (sixel graphics) among its device attributes
    bool kitty = false;  // it answered kitty's graphics query
    int cellWidth = 0;   // one cell in pixels, in the sane range; 0: not told
    int cellHeight = 0;
    bool trueColour = false;   // it keeps a 24-bit colour it is given, or names RGB or Tc
    bool cellRefused = false;  // a cell size was told, but none in the sane range
    bool operator==(const TerminalPixels&) const = default;
};

// The longest an answer that has begun is awaited to its final byte, from
// the moment its question was sent.
inline constexpr int kAnswerDeadlineMs = 1000;

class TerminalQuestions {
public:
    // Reads the terminal through the decoder; every event that is not an
    // awaited answer (a key typed meanwhile) goes to held, in order, for
    // the console to hand out. feedInput reads what is waiting into the
    // decoder (and handles a resize meanwhile).
    TerminalQuestions(TerminalPort& terminal, KeyDecoder& decoder, std::deque<KeyEvent>& held,
                      std::function<void()> feedInput);

    // The cursor's row and column as the terminal reports them; nothing
    // when no report comes within kAnswerDeadlineMs.
    std::optional<std::pair<int, int>> cursorPosition();

    // Asks about pictures and colours, and waits until the terminal has
    // answered its device attributes, at most maxMs, or, when an answer has
    // begun by then, until it ends, at most kAnswerDeadlineMs. Answers that
    // come later are never keys either.
    TerminalPixels pictures(int maxMs);

private:
    // Reads until done, or roundEnd (which take may move) has passed, or
    // input ends; an answer begun by then is read to its final byte until
    // deadline. take says whether an event was an answer it used.
    void read(const std::int64_t& roundEnd, std::int64_t deadline, const std::function<bool(const KeyEvent&)>& take,
              const std::function<bool()>& done);

    TerminalPort& terminal_;
    KeyDecoder& decoder_;
    std::deque<KeyEvent>& held_;
    std::function<void()> feedInput_;
};

// Whether the status or capability report says that the terminal draws
// 24-bit colour: the colour the pictures question set, read back as it was
// given, or the capability RGB or Tc named as present.
bool reportsTrueColour(std::string_view controlString);

}  // namespace halvorin
