// Fitting, scaling, colour mapping and the escape bytes of half-block cells.
#include "picture/half_blocks.hpp"

#include "picture/pixel_encoding.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace halvorin {
namespace {

// The gaps are uneven (95, then 40 each), so the nearest level is searched for, not computed by
// division.
constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};
constexpr int kGreyCount = 24;

int greyLevel(int step) { return 8 + 10 * step; }

// Only a strictly smaller difference replaces the best step, so a tie keeps the darker level: 115
// is 20 from both 95 and 135 and gives step 1.
int nearestCubeStep(int value) {
    int best = 0;
    for (int step = 1; step < static_cast<int>(kCubeLevels.size()); ++step) {
        if (std::abs(kCubeLevels[static_cast<std::size_t>(step)] - value) <
            std::abs(kCubeLevels[static_cast<std::size_t>(best)] - value)) {
            best = step;
        }
    }
    return best;
}

// The grey nearest to a colour is the one nearest to the mean of its three
// channels, 8 + 10 * step; sum / 3 is kept exact by working with the sum.
int nearestGreyStep(int channelSum) {
    // Adding 15, half the divisor, rounds to the nearest step: a grey of 128 has sum 384, and (384
    // - 24 + 15) / 30 is step 12, which is level 128 again.
    const int step = (channelSum - 3 * 8 + 15) / 30;
    // White needs the upper limit: sum 765 gives 25, beyond the last step 23.
    return step < 0 ? 0 : (step >= kGreyCount ? kGreyCount - 1 : step);
}

// The squared distance is enough because results are only compared with each other; its maximum, 3
// * 255 * 255, fits an int.
int distance(Rgb colour, int r, int g, int b) {
    const int dr = colour.r - r;
    const int dg = colour.g - g;
    const int db = colour.b - b;
    return dr * dr + dg * dg + db * db;
}

// [first, last) of the source pixels that output pixel i covers.
struct Span {
    std::size_t first;
    std::size_t last;
};

// Neighbouring spans meet without gaps when shrinking: 5 pixels to 2 gives [0, 2) and [2, 5). When
// enlarging, a span can come out empty and is widened to one pixel, so 2 to 3 gives [0, 1), [0, 1)
// and [1, 2). The product is taken in 64 bits so that it cannot overflow an int.
Span sourceSpan(int i, int from, int to) {
    const auto first = static_cast<std::size_t>(std::int64_t{i} * from / to);
    const auto last = static_cast<std::size_t>(std::int64_t{i + 1} * from / to);
    return {first, last > first ? last : first + 1};
}

Rgb boxMean(const Image& image, Span xs, Span ys) {
    std::uint64_t r = 0;
    std::uint64_t g = 0;
    std::uint64_t b = 0;
    for (std::size_t y = ys.first; y < ys.last; ++y) {
        for (std::size_t x = xs.first; x < xs.last; ++x) {
            const Rgb p = image.at(static_cast<int>(x), static_cast<int>(y));
            r += p.r;
            g += p.g;
            b += p.b;
        }
    }
    // Never zero, since sourceSpan gives at least one pixel in each direction.
    const std::uint64_t count = (xs.last - xs.first) * (ys.last - ys.first);
    const auto mean = [count](std::uint64_t sum) {
        return static_cast<std::uint8_t>((sum + count / 2) / count);
    };
    return {mean(r), mean(g), mean(b)};
}

// Writes cells left to right, sending the foreground and the background
// each only when it changes (one SGR sequence for both when both do).
class CellWriter {
public:
    CellWriter(std::string& out, ColourMode mode) : out_(out), mode_(mode) {}

    void moveTo(int row, int column) {
        out_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    }

    // A cell with an upper pixel, a lower pixel, or both.
    void cell(std::optional<Rgb> upper, std::optional<Rgb> lower) {
        // The upper half block shows the upper pixel as foreground and the lower one as
        // background; 49, the default background, stands in for an absent lower pixel.
        if (upper) {
            setColours(colourParameter(38, *upper, mode_),
                       lower ? colourParameter(48, *lower, mode_) : "49");
            out_ += "\u2580";
            return;
        }
        // Reached only without an upper pixel, so the caller must supply the lower one; it is
        // dereferenced unchecked.
        setColours(colourParameter(38, *lower, mode_), "49");
        out_ += "\u2584";
    }

    // A cell of two palette indices.
    void indexedCell(std::uint8_t upper, std::uint8_t lower) {
        setColours("38;5;" + std::to_string(upper), "48;5;" + std::to_string(lower));
        out_ += "\u2580";
    }

private:
    void setColours(const std::string& foreground, const std::string& background) {
        const bool newForeground = foreground != foreground_;
        const bool newBackground = background != background_;
        if (!newForeground && !newBackground) {
            return;
        }
        out_ += "\x1b[";
        if (newForeground) {
            out_ += foreground;
        }
        if (newForeground && newBackground) {
            out_ += ";";
        }
        if (newBackground) {
            out_ += background;
        }
        out_ += "m";
        foreground_ = foreground;
        background_ = background;
    }

    std::string& out_;
    ColourMode mode_;
    // These defaults hold only after an SGR reset, which both users of the writer put into the
    // string first. Otherwise a first cell with background 49 would send nothing and keep an older
    // background.
    std::string foreground_ = "39";
    std::string background_ = "49";
};

}  // namespace

// The base is 38 for foreground or 48 for background. Every mode except TrueColour ends up with a
// palette index.
std::string colourParameter(int base, Rgb colour, ColourMode mode) {
    if (mode == ColourMode::TrueColour) {
        return std::to_string(base) + ";2;" + std::to_string(colour.r) + ";" +
               std::to_string(colour.g) + ";" + std::to_string(colour.b);
    }
    return std::to_string(base) + ";5;" + std::to_string(nearestXtermIndex(colour));
}

PixelSize fitSize(PixelSize picture, PixelSize box) {
    const std::int64_t w = picture.width;
    const std::int64_t h = picture.height;
    // Cross-multiplying compares the aspect ratios without fractions. A 640x200 picture in an
    // 80x50 box is limited by width: 32000 >= 16000, and the height becomes (16000 + 320) / 640 =
    // 25.
    if (w * box.height >= h * box.width) {
        const auto height = static_cast<int>((h * box.width + w / 2) / w);
        return {box.width, height < 1 ? 1 : height};
    }
    const auto width = static_cast<int>((w * box.height + h / 2) / h);
    return {width < 1 ? 1 : width, box.height};
}

Image scaleImage(const Image& image, PixelSize size) {
    Image out{size.width, size.height, {}};
    out.pixels.reserve(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    for (int y = 0; y < size.height; ++y) {
        const Span ys = sourceSpan(y, image.height, size.height);
        for (int x = 0; x < size.width; ++x) {
            out.pixels.push_back(boxMean(image, sourceSpan(x, image.width, size.width), ys));
        }
    }
    return out;
}

// Choosing each channel's step separately finds the nearest cube colour, as the squared distance
// is a sum over channels. A grey wins only when strictly closer: 128,128,128 is 147 from the
// cube's 135 but 0 from grey step 12, giving 244.
int nearestXtermIndex(Rgb colour) {
    const int r = nearestCubeStep(colour.r);
    const int g = nearestCubeStep(colour.g);
    const int b = nearestCubeStep(colour.b);
    const auto level = [](int step) { return kCubeLevels[static_cast<std::size_t>(step)]; };
    const int cubeDistance = distance(colour, level(r), level(g), level(b));

    const int grey = nearestGreyStep(colour.r + colour.g + colour.b);
    const int greyValue = greyLevel(grey);
    const int greyDistance = distance(colour, greyValue, greyValue, greyValue);
    if (greyDistance < cubeDistance) {
        return 232 + grey;
    }
    return 16 + 36 * r + 6 * g + b;
}

// The reverse of the index layout above, valid from 16 to 255; a lower index would make the cube
// offset negative.
Rgb xtermColour(int index) {
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(greyLevel(index - 232));
        return {grey, grey, grey};
    }
    const int cube = index - 16;
    const auto level = [](int step) { return static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(step)]); };
    return {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
}

ColourMode colourModeFor(const char* colorterm) {
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return ColourMode::TrueColour;
    }
    return ColourMode::Palette256;
}

std::string buildFrame(const Image& picture, ColourMode mode) {
    const Image shown = scaleImage(picture, fitSize({picture.width, picture.height}, kScreenPixels));
    const int left = (kScreenPixels.width - shown.width) / 2;
    const int top = (kScreenPixels.height - shown.height) / 2;
    // Only y is tested, because the loop below keeps x within the picture's columns.
    const auto pixel = [&](int x, int y) -> std::optional<Rgb> {
        if (y < top || y >= top + shown.height) {
            return std::nullopt;
        }
        return shown.at(x - left, y - top);
    };

    // The reset precedes the erase so that the screen is not cleared in a leftover background
    // colour.
    std::string out = "\x1b[0m\x1b[?25l\x1b[2J";
    CellWriter writer(out, mode);
    // Margins can split a cell: with top 5 and height 40, rows 2 to 22 are drawn, and the first
    // has only a lower pixel, the last only an upper one. Every row in this range holds at least
    // one pixel, as cell() needs.
    for (int row = top / 2; row <= (top + shown.height - 1) / 2; ++row) {
        writer.moveTo(row + 1, left + 1);
        for (int x = left; x < left + shown.width; ++x) {
            writer.cell(pixel(x, 2 * row), pixel(x, 2 * row + 1));
        }
    }
    out += "\x1b[0m";
    return out;
}

namespace {

std::string encodeCells(const Image& picture, int row, int column, int widest, ColourMode mode) {
    std::string out = "\x1b[0m";
    CellWriter writer(out, mode);
    // When paletteIndices gives no result, the cells fall back to the nearest palette index of
    // each pixel.
    const auto mapped = mode == ColourMode::Dithered256 ? paletteIndices(picture) : std::nullopt;
    const auto index = [&](int x, int y) {
        return (*mapped)[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                         static_cast<std::size_t>(x)];
    };
    // Two pixel rows make one text row; the last row of an odd height has no partner and is not
    // drawn.
    for (int y = 0; y + 1 < picture.height; y += 2) {
        writer.moveTo(row + y / 2, column);
        for (int x = 0; x < picture.width && x < widest; ++x) {
            if (mapped) {
                writer.indexedCell(index(x, y), index(x, y + 1));
            } else {
                writer.cell(picture.at(x, y), picture.at(x, y + 1));
            }
        }
    }
    out += "\x1b[0m";
    return out;
}

}  // namespace

// Pixels beyond the screen's columns are cut off, not scaled.
std::string encodeHalfBlocks(const Image& picture, int firstRow, ColourMode mode) {
    return encodeCells(picture, firstRow, 1, kScreenColumns, mode);
}

// Nothing is cut here, so the caller must make sure the picture fits to the right of the column.
std::string encodeHalfBlocksAt(const Image& picture, int row, int column, ColourMode mode) {
    return encodeCells(picture, row, column, picture.width, mode);
}

}  // namespace halvorin
