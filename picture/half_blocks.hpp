// Pictures on an 80x25 terminal in half-block cells (U+2580, foreground the
// upper pixel, background the lower one): fitting and box-filter scaling,
// the nearest xterm 256-colour index, and the escape bytes of the cells.
// Shared by the splash viewer and the preview of scenes.
#pragma once

#include "picture/image.hpp"

#include <string>
#include <string_view>

namespace halvorin {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Each cell shows two pixels, one above the other, so 80x25 cells hold
// 80x50 square pixels.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr PixelSize kScreenPixels{kScreenColumns, 2 * kScreenRows};

// The largest size of the same aspect that fits in box, at least 1x1.
PixelSize fitSize(PixelSize picture, PixelSize box);

// Scales to size: each output pixel is the mean of the source pixels under
// it when shrinking, the nearest source pixel when growing.
Image scaleImage(const Image& image, PixelSize size);

// The nearest colour of the xterm 6x6x6 cube (16-231) or grey ramp (232-255).
int nearestXtermIndex(Rgb colour);
// The colour of index 16 to 255 of that palette.
Rgb xtermColour(int index);

// Palette256: the nearest colour of the xterm cube or grey ramp, pixel by
// pixel. Dithered256: the same 256 colours as libchafa maps them (see
// paletteIndices), the nearest where libchafa is missing.
enum class ColourMode { TrueColour, Palette256, Dithered256 };

// TrueColour when COLORTERM says "truecolor" or "24bit", else Palette256;
// colorterm may be null.
ColourMode colourModeFor(const char* colorterm);

// Clears the screen, hides the cursor and draws the picture fitted to the
// screen and centred, with U+2580 cells: foreground the upper pixel,
// background the lower one.
std::string buildFrame(const Image& picture, ColourMode mode);

// The cells of a picture exactly kScreenColumns wide and of an even height,
// drawn from column 1 of row firstRow down: one cursor move a row, a colour
// sent only when it changes, default colours again at the end.
std::string encodeHalfBlocks(const Image& picture, int firstRow, ColourMode mode);
// The same for a picture of any width and an even height, from (row, column).
std::string encodeHalfBlocksAt(const Image& picture, int row, int column, ColourMode mode);

// The SGR parameters that set a colour: `base` 38 for the foreground, 48
// for the background, then the 24-bit colour or the 256-colour index.
std::string colourParameter(int base, Rgb colour, ColourMode mode);

// Default colours, a cleared screen, the cursor at home and shown again.
inline constexpr std::string_view kClosingSequence = "\x1b[0m\x1b[2J\x1b[H\x1b[?25h";

}  // namespace halvorin
