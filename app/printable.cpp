// The printable filters.
#include "app/printable.hpp"

#include "console/cp437.hpp"


namespace halvorin {

namespace {

bool printableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::size_t utf8Sequence(std::string_view text, char32_t& point) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; 80 to BF are
    // continuation bytes and cannot lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to length bytes without looking at the size again.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (byte(i) & 0x3Fu);
    }
    // Indexed by length: E0 80 AF decodes to 0x2F, below the 0x800 that three bytes must reach, so
    // it is refused.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    point = value;
    return length;
}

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
        } else if (char32_t point = 0; const std::size_t length = utf8Sequence(text, point)) {
            // The C1 controls are the code points below U+00A0.
            if (length > 1 && point >= 0xA0) {
                out += text.substr(0, length);
                taken = length;
            } else {
                out += '?';
            }
        } else {
            out += '?';
        }
        text.remove_prefix(taken);
    }
    return out;
}

std::string screenPath(std::string_view hostPath) {
    std::string out;
    while (!hostPath.empty()) {
        char32_t point = 0;
        std::size_t length = utf8Sequence(hostPath, point);
        // A malformed sequence leaves point at 0, which fails this test and ends as '?'.
        const auto byte = point >= 0x20 && point != 0x7F ? cp437FromCodePoint(point) : std::nullopt;
        out += length > 0 && byte ? static_cast<char>(*byte) : '?';
        // At least one byte goes each turn; a length of 0 would otherwise loop forever.
        hostPath.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return out;
}

}  // namespace halvorin
