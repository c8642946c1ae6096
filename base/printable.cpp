// The printable filters.
#include "base/printable.hpp"

#include <cstdint>

namespace halvorin {

namespace {

// Turns arbitrary bytes into text fit to show, putting a question mark for what is not printable.
// printable judges each byte alone as ASCII, while printableUtf8 also keeps whole multi-byte
// characters that printableSequence accepts. Both keep no state between calls, and an empty input
// gives an empty string.
bool printableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// The length of the well-formed UTF-8 sequence of a printable character at
// the start of `text` (2 to 4 bytes), or 0.
std::size_t printableSequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Needs a non-empty text, which the loop in printableUtf8 ensures.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        point = (point << 6) | (byte(i) & 0x3Fu);
    }
    // Indexed by length, the smallest point that needs that many bytes: E0 80 80 gives 0, below
    // 0x800, and is refused as overlong.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    if (point < 0xA0) return 0;  // the C1 controls
    return length;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) out += printableAscii(static_cast<unsigned char>(c)) ? c : '?';
    return out;
}

std::string printableUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t taken = 1;
        if (printableAscii(static_cast<unsigned char>(text[0]))) {
            out += text[0];
        } else if (const std::size_t length = printableSequence(text)) {
            out += text.substr(0, length);
            taken = length;
        } else {
            // Only one byte is skipped, so C2 85 becomes two question marks and a valid character
            // after a stray byte is still found.
            out += '?';
        }
        text.remove_prefix(taken);
    }
    return out;
}

}  // namespace halvorin
