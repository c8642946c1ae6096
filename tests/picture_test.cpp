// Pictures without a terminal: the half-block encoding of a picture and the
// PPM reader.
#include "bench/yardsticks.hpp"
#include "picture/half_blocks.hpp"
#include "picture/ppm.hpp"
#include "picture/scaling.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace halvorin {
namespace {

using namespace std::string_literals;

// ---- the half-block encoding ----

struct PaintedCell {
    // The defaults 39 and 49 are the SGR codes for the terminal's default foreground and
    // background, so a cell drawn before any colour is set can't match an expected "38;..." or
    // "48;..." string.
    std::string glyph;
    std::string foreground = "39";
    std::string background = "49";
};

// Plays the bytes of encodeHalfBlocks onto a grid: CSI r;c H, SGR with 0,
// 38;2;r;g;b, 38;5;n, 48;..., and three-byte glyphs.
struct Painted {
    // Keyed by row, then column, both counted from 1 as in cursor addressing. A cell drawn twice
    // keeps only its last state, so the number of entries shows gaps but not repeated drawing.
    std::map<std::pair<int, int>, PaintedCell> cells;
    int cursorMoves = 0;
};

// Walks the bytes once, carrying cursor and colours along as a terminal would, so a colour set for
// one cell holds for the following ones until it is changed. It expects each escape to be a
// complete CSI sequence ending in H or m, and anything else to be three-byte glyphs.
Painted paint(const std::string& bytes) {
    Painted out;
    int row = 1;
    int column = 1;
    std::string foreground = "39";
    std::string background = "49";
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '\x1b') {
            // The two bytes skipped are ESC and the bracket: for ESC[12;1H the parameters come out
            // as "12;1" and end stands on the H.
            const std::size_t end = bytes.find_first_of("Hm", i + 2);
            const std::string params = bytes.substr(i + 2, end - i - 2);
            if (bytes[end] == 'H') {
                std::sscanf(params.c_str(), "%d;%d", &row, &column);
                ++out.cursorMoves;
            } else {
                std::vector<std::string> fields;
                std::size_t at = 0;
                // The comparison includes the size so that the last field, or the single empty
                // field of ESC[m, is still taken. Then at becomes size + 1 and the loop ends.
                while (at <= params.size()) {
                    const std::size_t semi = std::min(params.find(';', at), params.size());
                    fields.push_back(params.substr(at, semi - at));
                    at = semi + 1;
                }
                for (std::size_t f = 0; f < fields.size(); ++f) {
                    const std::string& p = fields[f];
                    if (p == "0") {
                        foreground = "39";
                        background = "49";
                    } else if (p == "38" || p == "48") {
                        // Counts the fields that follow 38 or 48: 2;r;g;b makes four, 5;n makes
                        // two.
                        const std::size_t n = fields[f + 1] == "2" ? 4 : 2;
                        std::string colour = p;
                        for (std::size_t k = 1; k <= n; ++k) colour += ";" + fields[f + k];
                        (p == "38" ? foreground : background) = colour;
                        // Steps over the colour's own fields. Otherwise a component of 0 would be
                        // read as a reset, and other values reported as unexpected parameters.
                        f += n;
                    } else {
                        ADD_FAILURE() << "unexpected SGR parameter " << p;
                    }
                }
            }
            i = end + 1;
            continue;
        }
        // The upper half block is three bytes in UTF-8. The column just counts on without wrapping
        // at 80, so a row that began without its own cursor move would land in columns past 80 and
        // miss its expected places.
        out.cells[{row, column}] = {bytes.substr(i, 3), foreground, background};
        ++column;
        i += 3;
    }
    return out;
}

// Spells a colour exactly as paint() records it, with base 38 for foreground or 48 for background,
// so that cells can be compared as strings.
std::string trueColour(int base, Rgb c) {
    return std::to_string(base) + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" + std::to_string(c.b);
}

// The same seed gives the same picture on every run, because the standard fixes the sequence of
// mt19937. levels must be at least 2, since levels - 1 is a divisor.
Image noisePicture(unsigned seed, int levels) {
    std::mt19937 random(seed);
    Image picture{80, 48, {}};
    for (int i = 0; i < 80 * 48; ++i) {
        // Spreads the levels evenly from 0 to 255: with 2 levels a channel is 0 or 255, with 256
        // it is the drawn number itself.
        const auto level = [&] { return static_cast<std::uint8_t>(255 * static_cast<int>(random() % static_cast<unsigned>(levels)) / (levels - 1)); };
        picture.pixels.push_back({level(), level(), level()});
    }
    return picture;
}

Image gradientPicture() {
    Image picture{80, 48, {}};
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 80; ++x) {
            // The largest values are 79 * 3 = 237 and 47 * 5 = 235, so neither channel wraps round
            // in its byte.
            picture.pixels.push_back({static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5), 128});
        }
    }
    return picture;
}

TEST(HalfBlockEncoding, EveryCellShowsItsUpperAndLowerPixel) {
    const Image picture = noisePicture(7, 256);
    const Painted painted = paint(encodeHalfBlocks(picture, 1, ColourMode::TrueColour));
    ASSERT_EQ(painted.cells.size(), 80u * 24u);
    EXPECT_EQ(painted.cursorMoves, 24) << "one cursor move a row";
    for (int row = 1; row <= 24; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const PaintedCell& cell = painted.cells.at({row, column});
            EXPECT_EQ(cell.glyph, "\u2580");
            // Terminal row r shows picture rows 2r - 2 and 2r - 1: row 1 shows 0 and 1, row 24
            // shows 46 and 47.
            EXPECT_EQ(cell.foreground, trueColour(38, picture.at(column - 1, 2 * row - 2))) << row << "," << column;
            EXPECT_EQ(cell.background, trueColour(48, picture.at(column - 1, 2 * row - 1))) << row << "," << column;
        }
    }
}

TEST(HalfBlockEncoding, PaletteModeUsesTheNearestCubeColour) {
    const Image picture = gradientPicture();
    const std::string bytes = encodeHalfBlocks(picture, 1, ColourMode::Palette256);
    // Palette index 2 followed by another parameter would match this search too, so it relies on
    // the encoder keeping to indices from 16 up.
    EXPECT_EQ(bytes.find(";2;"), std::string::npos) << "no 24-bit colours";
    const Painted painted = paint(bytes);
    for (const auto& [place, cell] : painted.cells) {
        const auto [row, column] = place;
        EXPECT_EQ(cell.foreground, "38;5;" + std::to_string(nearestXtermIndex(picture.at(column - 1, 2 * row - 2))));
        EXPECT_EQ(cell.background, "48;5;" + std::to_string(nearestXtermIndex(picture.at(column - 1, 2 * row - 1))));
    }
}

// libchafa's mapping keeps the colour of an area that no palette colour is
// near: the mean of its cells comes much nearer than the nearest cube
// colour, which is the same for the whole area (an emerald turns grey).
TEST(HalfBlockEncoding, DitheredModeKeepsTheMeanColourOfAnArea) {
    for (const Rgb colour : {Rgb{30, 120, 70}, Rgb{150, 90, 60}, Rgb{100, 180, 200}}) {
        const Image picture{80, 48, std::vector<Rgb>(80 * 48, colour)};
        const std::string bytes = encodeHalfBlocks(picture, 1, ColourMode::Dithered256);
        EXPECT_EQ(bytes.find(";2;"), std::string::npos) << "no 24-bit colours";
        const Painted painted = paint(bytes);
        ASSERT_EQ(painted.cells.size(), 80u * 24u);
        double sum[3] = {0, 0, 0};
        for (const auto& [place, cell] : painted.cells) {
            EXPECT_EQ(cell.glyph, "\u2580");
            for (const std::string& set : {cell.foreground, cell.background}) {
                // Skips the five characters of "38;5;" or "48;5;" to reach the index. A cell left
                // in a default colour has a shorter string, and substr would throw.
                const int index = std::stoi(set.substr(5));
                ASSERT_GE(index, 16) << "the user's own 16 colours are never used";
                const Rgb shown = xtermColour(index);
                sum[0] += shown.r;
                sum[1] += shown.g;
                sum[2] += shown.b;
            }
        }
        // Each cell adds two samples, its foreground and its background, so the sums are over 3840
        // pixels.
        const double n = 2.0 * 80 * 24;
        const auto error = [&](double r, double g, double b) {
            return std::abs(r - colour.r) + std::abs(g - colour.g) + std::abs(b - colour.b);
        };
        const Rgb nearest = xtermColour(nearestXtermIndex(colour));
        // Errors are the absolute channel differences added up. The mean must come at least three
        // times nearer than the single nearest palette colour, which plain nearest-colour mapping
        // can't achieve.
        EXPECT_LT(error(sum[0] / n, sum[1] / n, sum[2] / n), error(nearest.r, nearest.g, nearest.b) / 3)
            << int(colour.r) << "," << int(colour.g) << "," << int(colour.b);
    }
}

// Indices 16 to 231 form a cube of 16 + 36r + 6g + b with the steps 0, 95, 135, 175, 215 and 255:
// 67 is 16 + 36 + 12 + 3, hence steps 1, 2 and 3. From 232 on come greys, 8 + 10 for each further
// index.
TEST(HalfBlockEncoding, XtermColoursAreThePalettesOwn) {
    EXPECT_EQ(xtermColour(16), (Rgb{0, 0, 0}));
    EXPECT_EQ(xtermColour(196), (Rgb{255, 0, 0}));
    EXPECT_EQ(xtermColour(67), (Rgb{95, 135, 175}));
    EXPECT_EQ(xtermColour(232), (Rgb{8, 8, 8}));
    EXPECT_EQ(xtermColour(255), (Rgb{238, 238, 238}));
    // The round trip works because no two of these 240 colours are equal. The first 16 stay out:
    // terminals let users change them.
    for (int index = 16; index <= 255; ++index) EXPECT_EQ(nearestXtermIndex(xtermColour(index)), index) << index;
}

TEST(HalfBlockEncoding, StartsAtTheGivenRowAndEndsInDefaultColours) {
    const Image picture = gradientPicture();
    const std::string bytes = encodeHalfBlocks(picture, 1, ColourMode::TrueColour);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[1;1H", 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\x1b[0m");
}

TEST(HalfBlockEncoding, BytesWithinGoalOfTheMinimalEncoding) {
    struct Case {
        const char* name;
        Image picture;
    };
    // The pictures differ in how often neighbouring cells share colours: hardly ever in the full
    // noise, often with two levels a channel (8 colours), and everywhere in the flat one, where
    // repeated colour settings would cost the most.
    const Case cases[] = {{"noise", noisePicture(3, 256)}, {"few colours", noisePicture(5, 2)},
                          {"gradient", gradientPicture()}, {"flat", Image{80, 48, std::vector<Rgb>(80 * 48, Rgb{10, 20, 30})}}};
    for (const Case& c : cases) {
        for (const ColourMode mode : {ColourMode::TrueColour, ColourMode::Palette256}) {
            const double sent = static_cast<double>(encodeHalfBlocks(c.picture, 1, mode).size());
            const double minimal = static_cast<double>(bench::minimalHalfBlockBytes(c.picture, 1, mode));
            EXPECT_LE(sent / minimal, 1.3) << c.name << (mode == ColourMode::TrueColour ? " truecolour" : " 256");
        }
    }
}

// ---- the PPM reader ----

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    // The span only borrows the string's bytes, so the string must outlive the reading. A
    // temporary passed in the same expression lasts long enough.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Black beside white drawn at twice the size: the pixel centres line up,
// so the outer pixels keep their colours and the inner ones mix a quarter
// and three quarters; both rows alike.
TEST(SmoothScaling, UpscaleMixesNeighboursAtTheCentresAndHoldsTheEdges) {
    const Image picture{2, 1, {{0, 0, 0}, {255, 255, 255}}};
    const Image larger = scaledSmoothly(picture, 4, 2);
    ASSERT_EQ(larger.width, 4);
    ASSERT_EQ(larger.height, 2);
    // Output pixel x has its centre at (x + 0.5) / 2 - 0.5 in the source: x = 1 falls at 0.25,
    // giving 63.75, rounded to 64, and x = 2 at 0.75, giving 191.25. The outer two fall outside
    // and are held at the edge.
    const std::uint8_t expected[] = {0, 64, 191, 255};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(larger.at(x, y), (Rgb{expected[x], expected[x], expected[x]})) << x << "," << y;
        }
    }
}

TEST(SmoothScaling, SameSizeIsThePictureAndEmptyStaysEmpty) {
    Image picture{3, 2, {}};
    for (int i = 0; i < 6; ++i) picture.pixels.push_back({static_cast<std::uint8_t>(i * 40), 7, static_cast<std::uint8_t>(255 - i)});
    EXPECT_EQ(scaledSmoothly(picture, 3, 2).pixels, picture.pixels);
    EXPECT_TRUE(scaledSmoothly(Image{}, 10, 10).pixels.empty());
    EXPECT_TRUE(scaledSmoothly(picture, 0, 5).pixels.empty());
    // One colour all over stays that colour at any size.
    const Image flat{2, 2, {{9, 80, 200}, {9, 80, 200}, {9, 80, 200}, {9, 80, 200}}};
    // ASSERT stops at the first wrong pixel instead of reporting up to 245760 of them.
    for (const Rgb& p : scaledSmoothly(flat, 640, 384).pixels) ASSERT_EQ(p, (Rgb{9, 80, 200}));
}

TEST(PpmReader, ReadsPovraysHeaderWithComments) {
    // The s suffix keeps the zero byte at the end; a plain literal turned into a string would stop
    // before it and leave the last pixel short.
    const std::string file = "P6\n# Software: POV-Ray\n# Render Date: x\n2 1\n255\n\x01\x02\x03\xff\x80\x00"s;
    const auto picture = decodePpm(bytesOf(file));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 2);
    EXPECT_EQ(picture->height, 1);
    EXPECT_EQ(picture->at(0, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(picture->at(1, 0), (Rgb{255, 128, 0}));
}

TEST(PpmReader, ScalesSixteenBitSamples) {
    // A maximum above 255 means two bytes a sample, high byte first: 0x8000 is 32768, and 32768 *
    // 255 / 65535 is about 127.5, which becomes 128.
    const std::string file = "P6 1 1 65535\n\xff\xff\x80\x00\x00\x00"s;
    const auto picture = decodePpm(bytesOf(file));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->at(0, 0), (Rgb{255, 128, 0}));
}

TEST(PpmReader, HeaderGivesTheSizeOfTheWholeFile) {
    struct Case {
        std::string file;
        int width, height;
        std::size_t size;
    };
    // The sizes are header bytes plus pixel bytes: 35 + 184320 with one byte a sample, and 13 + 12
    // with two. No pixels follow these headers, so the size must come from the header alone.
    const Case cases[] = {
        {"P6\n# Software: POV-Ray\n320 192\n255\n", 320, 192, 35 + 320 * 192 * 3},
        {"P6 2 1 65535\n", 2, 1, 13 + 2 * 1 * 6},
    };
    for (const Case& c : cases) {
        const auto header = readPpmHeader(bytesOf(c.file));
        ASSERT_TRUE(header) << c.file;
        EXPECT_EQ(header->width, c.width) << c.file;
        EXPECT_EQ(header->height, c.height) << c.file;
        EXPECT_EQ(header->fileSize(), c.size) << c.file;
    }
    EXPECT_FALSE(readPpmHeader(bytesOf("P6 9000 9000 255\n"))) << "larger than any picture taken";
}

TEST(PpmReader, RefusesWhatIsNotAWholePicture) {
    // In order: nothing at all, another format's magic, 3 of 12 pixel bytes, a zero width, an
    // excessive width, a header that breaks off after the maximum, and a maximum of 0, which
    // leaves no scale for the samples.
    for (const std::string& file : {std::string(""), std::string("P5 1 1 255\n\x01"), std::string("P6 2 2 255\n\x01\x02\x03"),
                                   std::string("P6 0 1 255\n"), std::string("P6 99999 1 255\n"), std::string("P6 1 1 255"),
                                   std::string("P6 1 1 0\n\x01\x02\x03")}) {
        EXPECT_FALSE(decodePpm(bytesOf(file))) << file;
    }
}

}  // namespace
}  // namespace halvorin
