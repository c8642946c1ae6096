// Row 25 of the catalogue in the --preview run: a notice laid over the keys
// until the next key, which the console takes it away with.
#pragma once

#include "console/text_screen.hpp"

#include <cstddef>
#include <string_view>

namespace halvorin {

class Console;

// The room a notice's words fit themselves to (fitted_text.hpp): row 25
// keeps its last column blank, as the frame's own words do.
inline constexpr std::size_t kNoticeRoom = TextScreen::kColumns - 1;

// The text in white on blue, as the catalogue shows its labels (code page
// 437 glyphs), over the whole of row 25; what is longer than the row is cut.
void showNotice(Console& console, std::string_view text);

}  // namespace halvorin
