// How previews are drawn on this terminal: half-block cells, or one picture
// in the terminal's own pixels (sixel, kitty) over rows 1 to 24, chosen
// from what the terminal answers or from HALVORIN_GRAPHICS.
#pragma once

#include "picture/half_blocks.hpp"
#include "picture/pixel_encoding.hpp"
#include "preview/povray_render.hpp"

#include <optional>

namespace halvorin {

class Console;

// The environment variable that forces a mode: "sixel", "kitty" or "cells".
inline constexpr const char* kGraphicsVariable = "HALVORIN_GRAPHICS";
// The longest the start waits for the terminal's answer.
inline constexpr int kPixelQuestionMs = 100;
// The largest picture in pixels either way (xterm's own default limit).
inline constexpr int kLargestPixelPicture = 1000;

struct PreviewPixels {
    std::optional<PixelProtocol> protocol;  // none: half-block cells
    int cellWidth = 0;                      // one cell in pixels
    int cellHeight = 0;
    // Half-block cells in 24-bit colour: COLORTERM says so, or the
    // terminal keeps a 24-bit colour it is given.
    bool trueColour = false;

    // The colours of half-block cells: 24-bit, else the 256 colours mapped
    // by libchafa.
    ColourMode cellColours() const;
    // What POV-Ray renders: for pixels the size of rows 1 to 24 (fitted
    // into kLargestPixelPicture), one rendered pixel a shown one.
    RenderSettings settings() const;
    // Pictures in pixels take the cell size the kernel tells now (after a
    // zoom or a new font), so that a preview never reaches past row 24;
    // where it tells none, the size found at the start stays.
    void followCells(const Console& console);
};

// The mode forced by the variable's value; nothing when it names none.
enum class ForcedGraphics { Sixel, Kitty, Cells };
std::optional<ForcedGraphics> forcedGraphics(const char* value);

// Asks the terminal and chooses: kitty's protocol over sixel where both are
// spoken, half-blocks where neither is (or libchafa cannot be loaded, or
// the cell size told is not sane), in 24-bit colour where COLORTERM or the
// terminal's answer says it draws them.
PreviewPixels choosePreviewPixels(Console& console, std::optional<ForcedGraphics> forced);

}  // namespace halvorin
