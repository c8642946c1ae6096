// Previews in the terminal's pixels: the size a preview renders at for each
// terminal, and the variable that names the way pictures are drawn.
#include "app/preview_pixels.hpp"
#include "console/console.hpp"
#include "support/fake_terminal.hpp"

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

// A preview in pixels takes the cell size the kernel tells when it is
// drawn (a zoom or another font since the start); where the kernel tells
// none, the start's size stays; half-blocks stay half-blocks.
TEST(PixelPictures, TheRenderSizeFollowsTheKernelsCellSize) {
    struct Case {
        const char* what;
        PreviewPixels before;
        TerminalSize now;
        int width, height;
    };
    const Case cases[] = {
        {"smaller cells after a zoom out", {PixelProtocol::Sixel, 8, 16}, {50, 160, 960, 650}, 480, 312},
        {"larger cells", {PixelProtocol::Kitty, 6, 13}, {25, 80, 800, 500}, 800, 480},
        {"no pixel size told", {PixelProtocol::Sixel, 8, 16}, {25, 80}, 640, 384},
        {"half-blocks", {}, {25, 80, 480, 325}, 80, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTerminal terminal;
        terminal.shownSize = c.now;
        Console console(terminal);
        console.start();
        PreviewPixels pixels = c.before;
        pixels.followCells(console);
        EXPECT_EQ(pixels.settings().shownWidth, c.width);
        EXPECT_EQ(pixels.settings().shownHeight, c.height);
    }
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
