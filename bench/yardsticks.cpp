// The smallest half-block encoding, counted rather than written.
#include "bench/yardsticks.hpp"

#include <string>
#include <string_view>

namespace halvorin::bench {

std::size_t minimalHalfBlockBytes(const Image& picture, int firstRow, ColourMode mode) {
    std::size_t bytes = 0;
    // Set once, outside the loops: a cursor move leaves the colours as they are, so a run may
    // cross from one row into the next.
    std::string foreground = "39";
    std::string background = "49";
    const std::size_t glyphBytes = std::string_view("\u2580").size();
    // A text row takes two pixel rows and an odd last one is left out, so height 5 gives 2 text
    // rows.
    for (int y = 0; y + 1 < picture.height; y += 2) {
        bytes += ("\x1b[" + std::to_string(firstRow + y / 2) + ";1H").size();
        for (int x = 0; x < picture.width && x < kScreenColumns; ++x) {
            const std::string upper = colourParameter(38, picture.at(x, y), mode);
            const std::string lower = colourParameter(48, picture.at(x, y + 1), mode);
            // The three bytes around the parameter are ESC, [ and m, so a two-character parameter
            // costs 5 bytes.
            if (upper != foreground) bytes += std::string_view("\x1b[m").size() + upper.size();
            if (lower != background) bytes += std::string_view("\x1b[m").size() + lower.size();
            foreground = upper;
            background = lower;
            bytes += glyphBytes;
        }
    }
    return bytes;
}

}  // namespace halvorin::bench
