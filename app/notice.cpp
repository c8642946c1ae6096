// The notice on row 25, laid over the keys as an overlay.
#include "app/notice.hpp"

#include "console/console.hpp"

#include <array>

namespace halvorin {

void showNotice(Console& console, std::string_view text) {
    // The bytes as the catalogue shows its labels: code page 437 glyphs.
    std::array<Cell, TextScreen::kColumns> row;
    const std::uint8_t attr = attributeOf(colour::White, colour::Blue);
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = Cell{static_cast<std::uint8_t>(i < text.size() ? text[i] : ' '), attr};
    }
    ScreenOverlay overlay;
    overlay.bottomRow = row;
    overlay.notice = true;
    console.showOverlay(std::move(overlay));
}

}  // namespace halvorin
