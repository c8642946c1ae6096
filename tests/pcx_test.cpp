// The PCX reader, the fitting and scaling of pictures, the 256-colour mapping
// and the frame that the viewer sends.
#include "picture/half_blocks.hpp"
#include "tools/pcxshow/pcx.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace halvorin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds PCX files in memory and feeds them to decodePcx and readPcxFile, then checks fitSize,
// scaleImage, nearestXtermIndex, colourModeFor and buildFrame with small worked pictures. A test
// file is joined in a fixed order: the 128-byte header, the run-encoded scanlines and, for
// paletted pictures, the palette. The rejection cases overwrite or cut such a file at known
// offsets, so they depend on that layout. Frames are read back by paint into a map of screen
// cells, which lets the drawing tests compare what would be seen. Words go into the header low
// byte first.
void putWord(Bytes& bytes, std::size_t at, int value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Both corners belong to the picture, so the width is xMax - xMin + 1: {10, 20, 12, 21} is 3
// pixels wide and 2 high.
struct Window {
    int xMin = 0;
    int yMin = 0;
    int xMax = 0;
    int yMax = 0;
};

// The first four bytes are the magic number, the version, the encoding and the bits per pixel; the
// rejection cases change them one by one. bytesPerLine is the padded length of one plane's
// scanline, not the picture's width. Bytes not set here stay zero.
Bytes header(Window window, int planes, int bytesPerLine) {
    Bytes h(128, 0);
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    putWord(h, 4, window.xMin);
    putWord(h, 6, window.yMin);
    putWord(h, 8, window.xMax);
    putWord(h, 10, window.yMax);
    h[65] = static_cast<std::uint8_t>(planes);
    putWord(h, 66, bytesPerLine);
    return h;
}

// Encodes the whole stream at once, as real writers may: runs of up to 63
// equal bytes, across scanline and plane ends; a lone byte of 0xC0 or more
// must become a run of one.
Bytes rleEncode(const Bytes& raw) {
    Bytes out;
    // Each pass takes one run, at least one byte long. Six 7s followed by 1 and 2 become C6 07 01
    // 02.
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t run = 1;
        // The count has only the low six bits of its byte, hence the limit of 63: seventy equal
        // bytes become a run of 63 and a run of 7.
        while (i + run < raw.size() && run < 63 && raw[i + run] == raw[i]) {
            ++run;
        }
        // The top two bits mark a count, so a bare 0xC0 would be read as one; it is written as C1
        // C0.
        if (run > 1 || raw[i] >= 0xC0) {
            out.push_back(static_cast<std::uint8_t>(0xC0 | run));
        }
        out.push_back(raw[i]);
        i += run;
    }
    return out;
}

// Scanlines are padded to an even length: width 3 gives 4, and width 4 stays 4.
int evenLine(int width) { return width + width % 2; }

// The first argument is taken by value, so a file reused by several cases is not changed by the
// append.
Bytes append(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Palette entry i is (i, 255 - i, i * 7 mod 256), so every index is told apart.
Bytes testPalette() {
    // The marker byte and 256 triples make 769 bytes, the length that the rejection test cuts off
    // to remove the palette.
    Bytes palette{0x0C};
    for (int i = 0; i < 256; ++i) {
        palette.push_back(static_cast<std::uint8_t>(i));
        palette.push_back(static_cast<std::uint8_t>(255 - i));
        palette.push_back(static_cast<std::uint8_t>(i * 7 % 256));
    }
    return palette;
}

// Must follow the same formula as testPalette, since it gives the expected colour of an index: 192
// gives (192, 63, 64).
Rgb testColour(std::uint8_t index) {
    return {index, static_cast<std::uint8_t>(255 - index), static_cast<std::uint8_t>(index * 7 % 256)};
}

// An 8-bit file of the given palette indexes; pad bytes are 0xEE so that a
// reader that shows them is caught.
Bytes paletted(int width, const std::vector<Bytes>& rows) {
    // Each row must hold exactly width indexes, because the padding is worked out from width and
    // not from the row's own length. At width 3 every row gets one pad byte.
    const int line = evenLine(width);
    Bytes raw;
    for (const Bytes& row : rows) {
        raw.insert(raw.end(), row.begin(), row.end());
        raw.resize(raw.size() + static_cast<std::size_t>(line - width), 0xEE);
    }
    const int height = static_cast<int>(rows.size());
    return append(append(header({0, 0, width - 1, height - 1}, 1, line), rleEncode(raw)), testPalette());
}

// A 24-bit file: each row is its red, green and blue scanline, padded.
Bytes truecolour(const Image& image) {
    const int line = evenLine(image.width);
    Bytes raw;
    for (int y = 0; y < image.height; ++y) {
        for (int plane = 0; plane < 3; ++plane) {
            for (int x = 0; x < line; ++x) {
                // The pad colour is chosen before image.at is called, so no pixel beyond the
                // picture's width is asked for.
                const Rgb p = x < image.width ? image.at(x, y) : Rgb{0xEE, 0xEE, 0xEE};
                raw.push_back(plane == 0 ? p.r : plane == 1 ? p.g : p.b);
            }
        }
    }
    // No palette follows, because the three planes carry the colours themselves.
    return append(header({0, 0, image.width - 1, image.height - 1}, 3, line), rleEncode(raw));
}

Image decodeOk(const Bytes& file) {
    // EXPECT records a failure without stopping the caller, which then goes on with whatever image
    // the result holds.
    const PcxResult result = decodePcx(file);
    EXPECT_TRUE(result.ok()) << result.error;
    return result.image;
}

TEST(PcxReader, PalettedPictureWithOddWidthSkipsPadding) {
    // Indexes 0xC0 and up must have been run-encoded to survive.
    const std::vector<Bytes> rows{{1, 0xC0, 0xFF}, {0xFE, 2, 0x0C}};
    const Image image = decodeOk(paletted(3, rows));
    // The loops below index by these sizes, so a wrong size has to end the test here.
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(image.at(x, y), testColour(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]))
                << "pixel " << x << "," << y;
        }
    }
}

TEST(PcxReader, TrueColourPictureTakesEachPlaneFromItsScanline) {
    // The channels use separate ranges, red 10 to 15, green 192 to 197 and blue 100 to 105, so
    // swapped planes show at once. The green values also need runs of one.
    Image source{3, 2, {}};
    for (std::uint8_t i = 0; i < 6; ++i) {
        source.pixels.push_back({static_cast<std::uint8_t>(10 + i), static_cast<std::uint8_t>(0xC0 + i),
                                 static_cast<std::uint8_t>(100 + i)});
    }
    const Image image = decodeOk(truecolour(source));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, source.pixels);
}

TEST(PcxReader, RunsCrossScanlineAndPlaneEnds) {
    // 4x2 paletted: one run of six covers row 0 and half of row 1.
    const Bytes palettedFile =
        append(append(header({0, 0, 3, 1}, 1, 4), {0xC6, 7, 1, 2}), testPalette());
    const Image a = decodeOk(palettedFile);
    const std::vector<Rgb> expected{testColour(7), testColour(7), testColour(7), testColour(7),
                                    testColour(7), testColour(7), testColour(1), testColour(2)};
    EXPECT_EQ(a.pixels, expected);

    // 2x1 true colour: red plane 9 9, green plane 9 5 (the run crosses), blue 4 4.
    const Image b = decodeOk(append(header({0, 0, 1, 0}, 3, 2), {0xC3, 9, 5, 0xC2, 4}));
    EXPECT_EQ(b.pixels, (std::vector<Rgb>{{9, 9, 4}, {9, 5, 4}}));
}

TEST(PcxReader, WindowOffsetsGiveTheSize) {
    // Each row takes 4 bytes for 3 pixels, so 8 bytes of index 3 fill both rows with their
    // padding. A reader that took xMax + 1 as the width would get 13 here.
    Bytes file = append(append(header({10, 20, 12, 21}, 1, 4), rleEncode(Bytes(8, 3))), testPalette());
    const Image image = decodeOk(file);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, std::vector<Rgb>(6, testColour(3)));
}

TEST(PcxReader, SplashSizedPictureRoundTrips) {
    Image source{320, 200, {}};
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Red wraps to 0 at column 256, but blue is 200 there and 0 at column 0, so the two
            // columns still differ. The long equal stretches in green and blue also exceed one
            // run's limit.
            source.pixels.push_back({static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                     static_cast<std::uint8_t>(x / 64 * 50)});
        }
    }
    EXPECT_EQ(decodeOk(truecolour(source)).pixels, source.pixels);
}

// Width 3 leaves a pad byte in each row. As 0xEE needs a run of one, a row encodes to 5 bytes and
// the image data to 10.
Bytes validPaletted() { return paletted(3, {{1, 2, 3}, {4, 5, 6}}); }

// Works on a copy, so the good file serves every case; the offset must lie inside the file.
Bytes withByte(Bytes file, std::size_t at, std::uint8_t value) {
    file[at] = value;
    return file;
}

Bytes withWord(Bytes file, std::size_t at, int value) {
    putWord(file, at, value);
    return file;
}

// The length must not exceed the file's, since resize would then add zeros instead of cutting.
Bytes cut(Bytes file, std::size_t length) {
    file.resize(length);
    return file;
}

TEST(PcxReader, RejectsBrokenFilesWithAReason) {
    const Bytes good = validPaletted();
    // Header and image data without the palette: 138 bytes, so its size is also the offset of the
    // palette marker in the good file.
    const Bytes goodData = cut(good, good.size() - 769);
    Image rgb{2, 2, std::vector<Rgb>(4, Rgb{1, 2, 3})};
    const Bytes good24 = truecolour(rgb);
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
    };
    // Several rows fix the order of the checks. Four bytes of another kind are "not a PCX file",
    // not a short header; a 16384x16384 window is too large before its 4-byte line is found too
    // short; missing data is reported before a missing palette. The last row passes the size limit
    // and claims about 200 million bytes, yet its data expands to only 63.
    const std::vector<Case> cases{
        {"empty file", {}, "empty file"},
        {"short file of another kind", {'P', 'K', 3, 4}, "not a PCX file"},
        {"short header", cut(good, 127), "truncated header"},
        {"bad magic", withByte(good, 0, 0x0B), "not a PCX file"},
        {"version 3", withByte(good, 1, 3), "unsupported PCX version 3"},
        {"not RLE", withByte(good, 2, 0), "unsupported encoding 0"},
        {"4 bits", withByte(good, 3, 4), "unsupported colour format: 4 bits per pixel in 1 planes"},
        {"4 planes", withByte(good, 65, 4), "unsupported colour format: 8 bits per pixel in 4 planes"},
        {"xmax before xmin", withWord(good, 4, 5), "bad picture window"},
        {"ymax before ymin", withWord(good, 6, 2), "bad picture window"},
        {"too wide", withWord(good, 8, 16384), "picture too large: 16385x2"},
        {"too many pixels", withWord(withWord(good, 8, 16383), 10, 16383), "picture too large: 16384x16384"},
        {"line shorter than width", withWord(good, 66, 2), "bytes per line smaller than the picture width"},
        {"data cut, palette gone", cut(good, 128 + 3), "truncated image data"},
        {"data cut before palette", append(cut(goodData, goodData.size() - 1), testPalette()),
         "truncated image data"},
        {"run count without its byte", append(append(header({0, 0, 0, 0}, 1, 2), {0xC2}), testPalette()),
         "truncated image data"},
        {"no palette", goodData, "missing 256-colour palette"},
        {"wrong palette marker", withByte(good, goodData.size(), 0x0D), "missing 256-colour palette"},
        {"palette cut short", cut(good, good.size() - 1), "missing 256-colour palette"},
        {"true colour cut", cut(good24, good24.size() - 1), "truncated image data"},
        {"huge header, tiny data", append(header({0, 0, 16383, 1023}, 3, 65535), {0xFF, 1}),
         "truncated image data"},
    };
    for (const Case& c : cases) {
        const PcxResult result = decodePcx(c.file);
        EXPECT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error, c.error) << c.what;
        // A refused file must leave no pixels, so that a partly decoded picture cannot be taken
        // for a result.
        EXPECT_TRUE(result.image.pixels.empty()) << c.what;
    }
}

TEST(PcxReader, FileErrorsNameTheCause) {
    const test::TempFolder folder("halvorin-pcx");
    const std::filesystem::path& dir = folder.path();
    const std::filesystem::path picture = dir / "GOOD.PCX";
    {
        const Bytes good = validPaletted();
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before it is read back.
        std::ofstream(picture, std::ios::binary)
            .write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
    }
    const PcxResult read = readPcxFile(picture.string());
    EXPECT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.image.width, 3);
    // The expected reasons are the system's own error texts, so the cause reaches the user
    // unchanged.
    EXPECT_EQ(readPcxFile((dir / "MISSING.PCX").string()).error, "No such file or directory");
    EXPECT_EQ(readPcxFile(dir.string()).error, "Is a directory");
    // A FIFO without a writer is refused at once, never waited on.
    ASSERT_EQ(::mkfifo((dir / "FIFO.PCX").c_str(), 0644), 0);
    EXPECT_EQ(readPcxFile((dir / "FIFO.PCX").string()).error, "Invalid argument");
}

TEST(FitSize, KeepsTheAspectWithinTheScreen) {
    struct Case {
        PixelSize picture;
        PixelSize fitted;
    };
    // The tighter side decides and the other is rounded: 640x480 is limited by the height, and 640
    // * 50 / 480 = 66.7 gives 67. A side never falls to zero: 1000x1 would be 0.08 high and
    // becomes 1. Small pictures grow, as 2x2 does to 50x50.
    for (const Case c : {Case{{320, 200}, {80, 50}}, {{640, 480}, {67, 50}}, {{2, 2}, {50, 50}},
                         {{4, 2}, {80, 40}}, {{80, 50}, {80, 50}}, {{1000, 1}, {80, 1}},
                         {{1, 1000}, {1, 50}}, {{16384, 16384}, {50, 50}}, {{3, 1}, {80, 27}}}) {
        EXPECT_EQ(fitSize(c.picture, kScreenPixels), c.fitted)
            << c.picture.width << "x" << c.picture.height;
    }
}

TEST(ScaleImage, AveragesBoxesWhenShrinkingAndRepeatsWhenGrowing) {
    // 4x2 to 2x1: each output pixel is the rounded mean of one 2x2 block.
    const Image wide{4, 2, {{0, 0, 0}, {10, 0, 255}, {200, 0, 0}, {200, 0, 0},
                            {0, 0, 0}, {11, 0, 255}, {100, 0, 1}, {100, 0, 0}}};
    // The left block's red is (0 + 10 + 0 + 11) / 4 = 5.25, rounded to 5, and its blue is 510 / 4
    // = 127.5, rounded to 128.
    const Image small = scaleImage(wide, {2, 1});
    EXPECT_EQ(small.pixels, (std::vector<Rgb>{{5, 0, 128}, {150, 0, 0}}));

    const Image tiny{2, 1, {{1, 1, 1}, {2, 2, 2}}};
    // Both sides double, so each source pixel fills a 2x2 block and no mixed colours appear
    // between them.
    const Image big = scaleImage(tiny, {4, 2});
    EXPECT_EQ(big.pixels, (std::vector<Rgb>{{1, 1, 1}, {1, 1, 1}, {2, 2, 2}, {2, 2, 2},
                                            {1, 1, 1}, {1, 1, 1}, {2, 2, 2}, {2, 2, 2}}));
}

TEST(ColourMapping, PicksTheNearestCubeOrGreyIndex) {
    struct Case {
        Rgb colour;
        int index;
    };
    // Most rows are exact palette colours or lie near one. For (47, 48, 114) the nearest cube
    // colour (0, 95, 95) is 4779 away in squared distance, while grey 68 at index 238 is only 2957
    // away, so both groups have to be compared.
    for (const Case c : {Case{{0, 0, 0}, 16}, {{255, 255, 255}, 231}, {{255, 0, 0}, 196},
                         {{0, 0, 255}, 21}, {{0, 255, 0}, 46}, {{95, 95, 95}, 59},
                         {{128, 128, 128}, 244}, {{8, 8, 8}, 232}, {{238, 238, 238}, 255},
                         {{100, 200, 50}, 77}, {{47, 48, 114}, 238}, {{250, 250, 220}, 230}}) {
        EXPECT_EQ(nearestXtermIndex(c.colour), c.index)
            << int{c.colour.r} << "," << int{c.colour.g} << "," << int{c.colour.b};
    }
}

// Valid for 16 to 255 only: the 6x6x6 cube comes first, then 24 greys from 232 on. Index 77 is
// cube place 61 = 1 * 36 + 4 * 6 + 1, which gives (95, 215, 95).
Rgb xtermColour(int index) {
    constexpr int levels[] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    const int cube = index - 16;
    return {static_cast<std::uint8_t>(levels[cube / 36]), static_cast<std::uint8_t>(levels[cube / 6 % 6]),
            static_cast<std::uint8_t>(levels[cube % 6])};
}

// The channels are widened to int before the subtraction, so negative differences are correct, and
// the largest sum, 3 * 255 * 255 = 195075, fits easily.
int squaredDistance(Rgb a, Rgb b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

TEST(ColourMapping, NoOtherIndexIsCloser) {
    // The steps 15, 17 and 5 all divide 255, so both ends of each channel are tried without
    // visiting all 16 million colours.
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 17) {
            for (int b = 0; b < 256; b += 5) {
                const Rgb colour{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                 static_cast<std::uint8_t>(b)};
                const int chosen = nearestXtermIndex(colour);
                // The range is asserted first because xtermColour is only defined for it. Indexes
                // 0 to 15 are excluded, as terminals let users change those colours.
                ASSERT_GE(chosen, 16);
                ASSERT_LE(chosen, 255);
                int best = squaredDistance(colour, xtermColour(16));
                for (int index = 17; index < 256; ++index) {
                    best = std::min(best, squaredDistance(colour, xtermColour(index)));
                }
                // Distances are compared, not indexes, because two entries can be equally near: a
                // blue of 115 lies midway between the levels 95 and 135.
                ASSERT_EQ(squaredDistance(colour, xtermColour(chosen)), best)
                    << r << "," << g << "," << b << " gave " << chosen;
            }
        }
    }
}

TEST(ColourMode, TrueColourOnlyWhenColortermSaysSo) {
    EXPECT_EQ(colourModeFor("truecolor"), ColourMode::TrueColour);
    EXPECT_EQ(colourModeFor("24bit"), ColourMode::TrueColour);
    // The cast gives the null pointer the same type as the strings, which the list needs for its
    // element type to be deduced. Null stands for an unset variable.
    for (const char* other : {static_cast<const char*>(nullptr), "", "256", "yes"}) {
        EXPECT_EQ(colourModeFor(other), ColourMode::Palette256) << (other ? other : "(unset)");
    }
}

// What a frame leaves on the screen, read back from its escape bytes.
struct FrameCell {
    std::string glyph;
    std::string foreground;
    std::string background;
};

// The colours an SGR sequence sets: "38;5;n" or "38;2;r;g;b" for the
// foreground, "48;5;n", "48;2;r;g;b" or "49" for the background, either or
// both; what it leaves out keeps its colour.
void splitColours(const std::string& params, std::string& foreground, std::string& background) {
    std::size_t at = 0;
    while (at < params.size()) {
        const bool extended = params.compare(at, 3, "38;") == 0 || params.compare(at, 3, "48;") == 0;
        // Counts the fields that belong to one colour: five for "38;2;r;g;b", three for "38;5;n",
        // and one for a plain code such as "49".
        int fields = extended ? (params.compare(at + 3, 2, "2;") == 0 ? 5 : 3) : 1;
        std::size_t end = at;
        for (; fields > 0; --fields) {
            end = params.find(';', end);
            if (end == std::string::npos) break;
            // Steps over the separators inside a colour but stays on the one behind its last
            // field. In "38;5;46;48;5;21" the first colour ends at offset 7 and the next begins at
            // 8.
            if (fields > 1) ++end;
        }
        // The last colour has no separator behind it and runs to the end of the text, which also
        // ends the outer loop.
        if (end == std::string::npos) end = params.size();
        const std::string colour = params.substr(at, end - at);
        (colour[0] == '3' ? foreground : background) = colour;
        at = end + 1;
    }
}

// Plays the part of a small terminal: escapes move the position or change the current colours, and
// each glyph is stored with the colours then in force. A cell drawn twice keeps its last state and
// counts once, so the map's size is the number of different cells drawn.
std::map<std::pair<int, int>, FrameCell> paint(const std::string& frame) {
    std::map<std::pair<int, int>, FrameCell> cells;
    int row = 1;
    int column = 1;
    std::string foreground = "39";
    std::string background = "49";
    for (std::size_t i = 0; i < frame.size();) {
        if (frame[i] == '\x1b') {
            // The search starts behind the escape character and the bracket and stops at the
            // letter that ends the sequence. Clearing and cursor sequences, ending in J, l or h,
            // are skipped without effect.
            const std::size_t end = frame.find_first_of("HmJlh", i + 2);
            const std::string params = frame.substr(i + 2, end - i - 2);
            if (frame[end] == 'H') {
                std::sscanf(params.c_str(), "%d;%d", &row, &column);
            } else if (frame[end] == 'm' && params == "0") {
                foreground = "39";
                background = "49";
            } else if (frame[end] == 'm') {
                splitColours(params, foreground, background);
            }
            i = end + 1;
            continue;
        }
        // The block glyphs take three bytes each in UTF-8, so the text between escapes must
        // consist of such characters; a plain space would shift all that follows.
        cells[{row, column}] = {frame.substr(i, 3), foreground, background};
        ++column;
        i += 3;
    }
    return cells;
}

TEST(BuildFrame, DrawsHalfBlocksCentredWithBothColours) {
    // Top half red, bottom half blue: fitted to 50x50 pixels, columns 16-65.
    const Image picture{2, 2, {{255, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 0, 255}}};
    const std::string frame = buildFrame(picture, ColourMode::TrueColour);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // frame opens by resetting colours, hiding the cursor and clearing the screen.
    EXPECT_EQ(frame.rfind("\x1b[0m\x1b[?25l\x1b[2J", 0), 0u);
    // The closing reset keeps the picture's last colours from spreading to text written
    // afterwards.
    EXPECT_EQ(frame.substr(frame.size() - 4), "\x1b[0m");
    const auto cells = paint(frame);
    EXPECT_EQ(cells.size(), 50u * 25u);
    for (const auto& [place, cell] : cells) {
        const auto [row, column] = place;
        EXPECT_TRUE(column >= 16 && column <= 65) << row << "," << column;
        EXPECT_EQ(cell.glyph, "\u2580") << row << "," << column;
        // Of the 50 pixel rows the upper 25 are red, so screen row 13 holds the last red and the
        // first blue one. Neither flag is true there, which leaves a red foreground over a blue
        // background.
        const bool red = row <= 12;
        const bool blue = row >= 14;
        EXPECT_EQ(cell.foreground, blue ? "38;2;0;0;255" : "38;2;255;0;0") << row << "," << column;
        EXPECT_EQ(cell.background, red ? "48;2;255;0;0" : "48;2;0;0;255") << row << "," << column;
    }
}

TEST(BuildFrame, OddPixelRowsUseHalfCellsOnDefaultBackground) {
    // 80x3 pixels centred on pixel rows 23-25 (0-based): screen row 12 holds
    // only a lower pixel, row 13 two pixels, nothing else is drawn.
    Image picture{80, 3, {}};
    for (const Rgb colour : {Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}}) {
        // The picture is already 80 pixels wide and 3 high, so fitting leaves its size alone and
        // the three colours stay unmixed.
        picture.pixels.insert(picture.pixels.end(), 80, colour);
    }
    const auto cells = paint(buildFrame(picture, ColourMode::Palette256));
    // Two screen rows of 80 cells. This must hold before the loop, since at() throws for a cell
    // that was not drawn.
    ASSERT_EQ(cells.size(), 160u);
    for (int column = 1; column <= 80; ++column) {
        const FrameCell lower = cells.at({12, column});
        EXPECT_EQ(lower.glyph, "\u2584") << column;
        EXPECT_EQ(lower.foreground, "38;5;196") << column;
        // The lower half block paints only its lower half in the foreground colour; the upper half
        // shows the background, which must stay the terminal's own above the picture.
        EXPECT_EQ(lower.background, "49") << column;
        const FrameCell both = cells.at({13, column});
        EXPECT_EQ(both.glyph, "\u2580") << column;
        EXPECT_EQ(both.foreground, "38;5;46") << column;
        EXPECT_EQ(both.background, "48;5;21") << column;
    }
}

}  // namespace
}  // namespace halvorin
