// The choice between half-block cells and the terminal's pixels, and the
// render size that goes with it.
#include "app/preview_pixels.hpp"

#include "app/tmux_colours.hpp"

#include "console/console.hpp"
#include "picture/half_blocks.hpp"

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace halvorin {

namespace {

// A cell's size where the terminal speaks pixels but tells no size.
constexpr int kUntoldCellWidth = 8;
constexpr int kUntoldCellHeight = 16;
constexpr int kSixelBand = 6;

}  // namespace

RenderSettings PreviewPixels::settings() const {
    if (!protocol) return {};
    const PixelSize area{TextScreen::kColumns * cellWidth, TextScreen::kWindowRows * cellHeight};
    PixelSize shown = area.width <= kLargestPixelPicture && area.height <= kLargestPixelPicture
                          ? area
                          : fitSize(area, {kLargestPixelPicture, kLargestPixelPicture});
    // Sixel draws bands six pixels tall (24 rows always fill whole bands).
    shown.height -= shown.height % kSixelBand;
    return {shown.width, shown.height, 1};
}

void PreviewPixels::followCells(const Console& console) {
    if (!protocol) return;
    if (const auto cell = console.cellPixelsNow()) {
        cellWidth = cell->width;
        cellHeight = cell->height;
    }
}

std::optional<ForcedGraphics> forcedGraphics(const char* value) {
    if (!value) return std::nullopt;
    const std::string_view name(value);
    if (name == "sixel") return ForcedGraphics::Sixel;
    if (name == "kitty") return ForcedGraphics::Kitty;
    if (name == "cells") return ForcedGraphics::Cells;
    return std::nullopt;
}

ColourMode PreviewPixels::cellColours() const {
    return trueColour ? ColourMode::TrueColour : ColourMode::Dithered256;
}

PreviewPixels choosePreviewPixels(Console& console, std::optional<ForcedGraphics> forced) {
    PreviewPixels chosen;
    chosen.trueColour = colourModeFor(std::getenv("COLORTERM")) == ColourMode::TrueColour;
    if (!console.drawsOnTerminal()) return chosen;
    // tmux is asked beside the terminal, within the same wait.
    const auto asked = std::chrono::steady_clock::now();
    std::optional<TmuxColours> tmux;
    if (!chosen.trueColour) tmux.emplace();
    const TerminalPixels told = console.askPixels(kPixelQuestionMs);
    chosen.trueColour = chosen.trueColour || told.trueColour ||
                        (tmux && tmux->rgb(asked + std::chrono::milliseconds(kPixelQuestionMs)));
    // A cell size told outside the sane range leaves the pictures in cells.
    if (forced == ForcedGraphics::Cells || (told.cellRefused && !forced)) return chosen;
    if (forced) {
        chosen.protocol = *forced == ForcedGraphics::Kitty ? PixelProtocol::Kitty : PixelProtocol::Sixel;
    } else if (told.kitty) {
        chosen.protocol = PixelProtocol::Kitty;
    } else if (told.sixel) {
        chosen.protocol = PixelProtocol::Sixel;
    } else {
        return chosen;
    }
    // Without libchafa the pictures stay in cells.
    if (!pixelEncoderAvailable()) {
        chosen.protocol.reset();
        return chosen;
    }
    // Kitty's images stay over the text until deleted: a signal that ends
    // the run while one is shown deletes it too.
    if (chosen.protocol == PixelProtocol::Kitty) console.removeOnSignal(pixelRemoval(PixelProtocol::Kitty));
    chosen.cellWidth = told.cellWidth > 0 ? told.cellWidth : kUntoldCellWidth;
    chosen.cellHeight = told.cellHeight > 0 ? told.cellHeight : kUntoldCellHeight;
    return chosen;
}

}  // namespace halvorin
