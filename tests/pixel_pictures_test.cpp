// Previews in the terminal's pixels: the size a preview renders at for each
// terminal, and the variable that names the way pictures are drawn.
#include "app/preview_pixels.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace halvorin {
namespace {

// Rows 1 to 24 of 80 columns in the terminal's pixels, one rendered pixel
// each, fitted into the largest picture; half-blocks as before.
TEST(PixelPictures, RenderSizeIsRowsOneToTwentyFour) {
    struct Case {
        PreviewPixels pixels;
        int width, height, supersample;
    };
    const Case cases[] = {
        {{}, 80, 48, 4},
        {{PixelProtocol::Sixel, 6, 13}, 480, 312, 1},
        {{PixelProtocol::Kitty, 10, 20}, 800, 480, 1},
        {{PixelProtocol::Sixel, 20, 40}, 1000, 600, 1},
        {{PixelProtocol::Sixel, 13, 27}, 1000, 618, 1},  // 623 rounded down to whole sixel bands
    };
    for (const Case& c : cases) {
        const RenderSettings settings = c.pixels.settings();
        EXPECT_EQ(settings.renderWidth(), c.width * c.supersample) << c.width;
        EXPECT_EQ(settings.renderHeight(), c.height * c.supersample) << c.width;
        EXPECT_EQ(settings.shownWidth, c.width);
        EXPECT_EQ(settings.supersample, c.supersample);
    }
    EXPECT_NE(PreviewPixels{}.settings().describe(), (PreviewPixels{PixelProtocol::Sixel, 6, 13}.settings().describe()))
        << "the cache keeps each size apart";
}

TEST(PixelPictures, TheVariableNamesTheMode) {
    EXPECT_EQ(forcedGraphics("sixel"), ForcedGraphics::Sixel);
    EXPECT_EQ(forcedGraphics("kitty"), ForcedGraphics::Kitty);
    EXPECT_EQ(forcedGraphics("cells"), ForcedGraphics::Cells);
    for (const char* other : {"", "Sixel", "auto", "none"}) EXPECT_EQ(forcedGraphics(other), std::nullopt) << other;
    EXPECT_EQ(forcedGraphics(nullptr), std::nullopt);
}

}  // namespace
}  // namespace halvorin
