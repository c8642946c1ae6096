// Text from files and the command line made safe to show: no byte of it
// can move the cursor, change colours or retitle the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvorin {

// Every byte outside printable ASCII shown as '?': for row 25 of a preview,
// whose cells show code page 437, and wherever only ASCII may go out.
std::string printable(std::string_view text);

// For a line on a UTF-8 terminal: printable ASCII and well-formed UTF-8
// sequences of printable characters stay; every control character (C0,
// DEL, C1) and every byte of a malformed sequence is shown as '?'.
std::string printableUtf8(std::string_view text);

// The well-formed UTF-8 sequence at the start of `text`: its length (1 to
// 4 bytes) with its code point in `point`, or 0 when it is malformed (an
// overlong form, a surrogate, a stray or missing continuation byte).
std::size_t utf8Sequence(std::string_view text, char32_t& point);

// A host path (UTF-8) as the screen can show it: each character as its
// code page 437 byte, '?' for one the code page lacks or a control.
std::string screenPath(std::string_view hostPath);

}  // namespace halvorin
