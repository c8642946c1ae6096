// Pictures in the terminal's pixels: the sixel and kitty bytes libchafa
// makes of a picture, and what removes them again.
#include "picture/pixel_encoding.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

// The RGBA bytes of kitty's picture: the base64 payloads of its chunks,
// each padded on its own.
std::vector<std::uint8_t> kittyPixels(const std::string& bytes) {
    constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    for (std::size_t at = bytes.find("\x1b_G"); at != std::string::npos; at = bytes.find("\x1b_G", at + 1)) {
        const std::size_t end = bytes.find("\x1b\\", at);
        const std::size_t semicolon = bytes.find(';', at);
        if (semicolon >= end) continue;
        unsigned bits = 0;
        int count = 0;
        for (std::size_t i = semicolon + 1; i < end; ++i) {
            const auto digit = kDigits.find(bytes[i]);
            if (digit == std::string_view::npos) break;  // the padding
            bits = (bits << 6) | static_cast<unsigned>(digit);
            if ((count += 6) >= 8) out.push_back(static_cast<std::uint8_t>(bits >> (count -= 8)));
        }
    }
    return out;
}

// Rows whose length in bytes is no multiple of 4 (441 x 3) are read as
// they are, not askew: a red bar down the middle stays there on every row
// (askew, it drifted half a pixel a row).
TEST(PixelEncoding, APictureOfAnyWidthKeepsItsColumnsUpright) {
    for (const int width : {441, 450, 440, 37}) {
        Image image{width, 30, {}};
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < width; ++x) image.pixels.push_back(std::abs(x - width / 2) < 4 ? Rgb{255, 0, 0} : Rgb{0, 0, 0});
        }
        const std::vector<std::uint8_t> rgba = kittyPixels(encodePixels(image, PixelProtocol::Kitty, width, 30));
        ASSERT_GE(rgba.size(), static_cast<std::size_t>(width) * 30 * 4) << width;
        const auto red = [&](int x, int y) {
            return rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
        };
        for (int y = 0; y < 30; ++y) {
            EXPECT_GT(red(width / 2, y), 200) << width << " wide, row " << y;
            EXPECT_LT(red(width / 2 - 12, y), 60) << width << " wide, row " << y;
            EXPECT_LT(red(width / 2 + 12, y), 60) << width << " wide, row " << y;
        }
    }
}

TEST(PixelEncoding, KittyPlacesThePictureOverItsCells) {
    const std::string bytes = encodePixels(halves(60, 26), PixelProtocol::Kitty, 6, 13);
    ASSERT_TRUE(bytes.starts_with("\x1b_Ga=T")) << "transmitted and placed at once";
    for (const char* field : {"s=60", "v=26", "c=10", "r=2"}) {
        EXPECT_NE(bytes.find(field), std::string::npos) << field;
    }
    EXPECT_EQ(pixelRemoval(PixelProtocol::Kitty), "\x1b_Ga=d\x1b\\");
    // One picture's own deletion leaves the others (a pane's beside it).
    EXPECT_EQ(pixelRemovalAt(PixelProtocol::Kitty, 1, 1), "\x1b_Ga=d,d=P,x=1,y=1\x1b\\");
    EXPECT_EQ(pixelRemovalAt(PixelProtocol::Kitty, 27, 41), "\x1b_Ga=d,d=P,x=41,y=27\x1b\\");
    EXPECT_EQ(pixelRemovalAt(PixelProtocol::Sixel, 1, 1), "");
}

TEST(PixelEncoding, NothingToEncodeGivesNoBytes) {
    EXPECT_EQ(encodePixels({}, PixelProtocol::Sixel, 6, 13), "");
    EXPECT_EQ(encodePixels(halves(4, 4), PixelProtocol::Sixel, 0, 13), "");
}

}  // namespace
}  // namespace halvorin
