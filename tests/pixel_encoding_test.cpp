// Pictures in the terminal's pixels: the sixel and kitty bytes libchafa
// makes of a picture, and what removes them again.
#include "picture/pixel_encoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace halvorin {
namespace {

// Left half red, right half blue.
Image halves(int width, int height) {
    Image image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.pixels.push_back(x < width / 2 ? Rgb{255, 0, 0} : Rgb{0, 0, 255});
    }
    return image;
}

TEST(PixelEncoding, SixelHoldsThePictureAtItsOwnSizeAndColours) {
    ASSERT_TRUE(pixelEncoderAvailable());
    const std::string bytes = encodePixels(halves(60, 24), PixelProtocol::Sixel, 6, 12);
    ASSERT_TRUE(bytes.starts_with("\x1bP")) << "a device control string";
    EXPECT_TRUE(bytes.ends_with("\x1b\\"));
    EXPECT_NE(bytes.find("\"1;1;60;24"), std::string::npos) << "raster attributes: one for one, 60 x 24";
    // Palette entries in per cent: red and blue both there.
    EXPECT_NE(bytes.find(";2;100;0;0"), std::string::npos);
    EXPECT_NE(bytes.find(";2;0;0;100"), std::string::npos);
    EXPECT_TRUE(pixelRemoval(PixelProtocol::Sixel).empty()) << "the cells drawn over sixel pixels remove them";
}

TEST(PixelEncoding, KittyPlacesThePictureOverItsCells) {
    const std::string bytes = encodePixels(halves(60, 26), PixelProtocol::Kitty, 6, 13);
    ASSERT_TRUE(bytes.starts_with("\x1b_Ga=T")) << "transmitted and placed at once";
    for (const char* field : {"s=60", "v=26", "c=10", "r=2"}) {
        EXPECT_NE(bytes.find(field), std::string::npos) << field;
    }
    EXPECT_EQ(pixelRemoval(PixelProtocol::Kitty), "\x1b_Ga=d\x1b\\");
}

TEST(PixelEncoding, NothingToEncodeGivesNoBytes) {
    EXPECT_EQ(encodePixels({}, PixelProtocol::Sixel, 6, 13), "");
    EXPECT_EQ(encodePixels(halves(4, 4), PixelProtocol::Sixel, 0, 13), "");
}

}  // namespace
}  // namespace halvorin
