// Code page 437: the glyph of every byte, as UTF-8, and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace halvorin {

// The Unicode code point shown for a byte. Byte 0 shows as a blank.
char32_t cp437CodePoint(std::uint8_t byte);

// The same glyph encoded as UTF-8 (1 to 3 bytes, never a control byte).
std::string_view cp437Utf8(std::uint8_t byte);

// The byte whose glyph is this code point, if code page 437 has one.
// Used to turn characters typed in a UTF-8 terminal into bytes.
std::optional<std::uint8_t> cp437FromCodePoint(char32_t cp);

}  // namespace halvorin
