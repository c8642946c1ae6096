// Names and labels shortened in their middle so that a message fits its row.
#include "app/fitted_text.hpp"

namespace halvorin {

std::string shortenedMiddle(std::string_view text, std::size_t room) {
    constexpr std::string_view kCut = "...";
    if (text.size() <= room) return std::string(text);
    // Sizes are unsigned, so a room under 3 would wrap round in the subtraction below; a room of 3
    // gives three characters and no dots.
    if (room <= kCut.size()) return std::string(text.substr(0, room));
    const std::size_t kept = room - kCut.size();
    // The odd character goes to the start: room 10 keeps 7, 4 before the dots and 3 after.
    const std::size_t head = (kept + 1) / 2;
    const std::size_t tail = kept - head;
    std::string out(text.substr(0, head));
    out += kCut;
    out += text.substr(text.size() - tail);
    return out;
}

std::string fittedAround(std::string_view before, std::string_view text, std::string_view after, std::size_t room) {
    const std::size_t fixed = before.size() + after.size();
    std::string out(before);
    // Compared before subtracting, as the unsigned difference would wrap to a huge room; with 0
    // the text is left out whole.
    out += shortenedMiddle(text, room > fixed ? room - fixed : 0);
    out += after;
    return out;
}

}  // namespace halvorin
