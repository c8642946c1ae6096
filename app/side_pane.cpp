// The pane beside the catalogue: its layout, and its places drawn as bytes
// beside the 80x25 cells.
#include "app/side_pane.hpp"

#include "console/console.hpp"
#include "console/cp437.hpp"
#include "picture/half_blocks.hpp"
#include "picture/scaling.hpp"

#include <algorithm>

namespace halvorin {

namespace {

// The preview over rows 1 to 24: 80 by 24 cells.
constexpr int kShapeColumns = TextScreen::kColumns;
constexpr int kShapeRows = TextScreen::kWindowRows;
constexpr int kSixelBand = 6;
const std::string kCaptionColours = "\x1b[0;97;44m";  // white on blue, as a preview's caption

std::string cursorTo(int row, int column) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H"; }

// A caption of code page 437 bytes cut or filled to the place's width.
std::string captionBytes(const PaneBox& box, const std::string& caption) {
    std::string out = cursorTo(box.row, box.column) + kCaptionColours;
    for (int i = 0; i < box.columns; ++i) {
        const auto byte = i < static_cast<int>(caption.size()) ? static_cast<std::uint8_t>(caption[static_cast<std::size_t>(i)])
                                                               : std::uint8_t{' '};
        out += byte == 0x7f ? std::string_view("?") : cp437Utf8(byte);
    }
    return out + "\x1b[0m";
}

std::string blankBytes(const PaneBox& box) {
    std::string out = "\x1b[0m";
    for (int r = box.row; r < box.row + box.rows; ++r) out += cursorTo(r, box.column) + std::string(static_cast<std::size_t>(box.columns), ' ');
    return out;
}

// The picture at the size given: averaged where it shrinks, interpolated
// where it grows.
Image fitted(const Image& picture, int width, int height) {
    if (picture.width == width && picture.height == height) return picture;
    if (width <= picture.width && height <= picture.height) return scaleImage(picture, {width, height});
    return scaledSmoothly(picture, width, height);
}

}  // namespace

bool operator==(const PaneShot& a, const PaneShot& b) {
    if (a.caption != b.caption || a.picture.has_value() != b.picture.has_value()) return false;
    if (!a.picture) return true;
    return a.picture->width == b.picture->width && a.picture->height == b.picture->height &&
           a.picture->pixels == b.picture->pixels;
}

PaneLayout paneLayoutFor(int terminalRows, int terminalColumns) {
    PaneLayout layout;
    if (terminalRows < TextScreen::kRows || terminalColumns < TextScreen::kColumns) return layout;
    if (terminalColumns - TextScreen::kColumns >= kPaneMoreColumns) {
        // One blank column apart from the screen; the object above the scene.
        const int column = TextScreen::kColumns + 2;
        const int columns = terminalColumns - column + 1;
        const int upper = terminalRows / 2;
        layout.object = {1, column, columns, upper};
        layout.scene = {upper + 1, column, columns, terminalRows - upper};
    } else if (terminalRows - TextScreen::kRows >= kPaneMoreRows) {
        // One blank row apart; the object left of the scene, a column between.
        const int row = TextScreen::kRows + 2;
        const int rows = terminalRows - row + 1;
        const int left = (terminalColumns - 1) / 2;
        layout.object = {row, 1, left, rows};
        layout.scene = {row, left + 2, terminalColumns - left - 1, rows};
    }
    return layout;
}

PaneBox pictureCells(const PaneBox& place) {
    const int columns = place.columns;
    const int rows = place.rows - 2;  // the caption above, a free row below
    if (columns <= 0 || rows <= 0) return {};
    PaneBox cells{place.row + 1, place.column, columns, rows};
    if (columns * kShapeRows <= rows * kShapeColumns) {
        cells.rows = std::max(1, columns * kShapeRows / kShapeColumns);
    } else {
        cells.columns = std::max(1, rows * kShapeColumns / kShapeRows);
    }
    return cells;
}

bool SidePane::follow(Console& console, const PreviewPixels& pixels) {
    const auto size = console.terminalSize();
    const PaneLayout now = size ? paneLayoutFor(size->rows, size->columns) : PaneLayout{};
    const bool repainted = console.repaints() != repaintsSeen_;
    repaintsSeen_ = console.repaints();
    const bool changed = now != layout_ || pixels.cellWidth != pixels_.cellWidth ||
                         pixels.cellHeight != pixels_.cellHeight || pixels.protocol != pixels_.protocol;
    if (!repainted && !changed) return false;
    // Kitty's pictures outlive the blanking of the cells under them.
    if (pixels_.protocol == PixelProtocol::Kitty && (object_.pictureDrawn || scene_.pictureDrawn)) {
        console.drawBeside(pixelRemoval(PixelProtocol::Kitty), false);
    }
    layout_ = now;
    pixels_ = pixels;
    object_.drawn = scene_.drawn = false;
    object_.pictureDrawn.reset();
    scene_.pictureDrawn.reset();
    return layout_.shown();
}

void SidePane::showObject(Console& console, PaneShot shot) {
    if (object_.drawn && shot == object_.shot) return;
    object_.shot = std::move(shot);
    if (layout_.shown()) draw(console, object_, layout_.object, false);
}

void SidePane::showScene(Console& console, PaneShot shot) {
    if (scene_.drawn && shot == scene_.shot) return;
    scene_.shot = std::move(shot);
    if (layout_.shown()) draw(console, scene_, layout_.scene, false);
}

void SidePane::captionScene(Console& console, const std::string& caption) {
    if (scene_.shot.caption == caption && scene_.drawn) return;
    scene_.shot.caption = caption;
    if (layout_.shown()) draw(console, scene_, layout_.scene, scene_.drawn);
}

void SidePane::draw(Console& console, Place& place, const PaneBox& box, bool captionOnly) {
    std::string out = captionBytes(box, place.shot.caption);
    const bool inPixels = pixels_.protocol.has_value();
    if (!captionOnly) {
        const PaneBox cells = pictureCells(box);
        // What lay there goes first, unless the new picture covers it all.
        const bool covered = place.shot.picture && place.pictureDrawn == cells && pixels_.protocol != PixelProtocol::Kitty;
        if (!covered) out += blankBytes({box.row + 1, box.column, box.columns, box.rows - 1});
        if (pixels_.protocol == PixelProtocol::Kitty && place.pictureDrawn) {
            out += pixelRemovalAt(PixelProtocol::Kitty, place.pictureDrawn->row, place.pictureDrawn->column);
        }
        place.pictureDrawn.reset();
        if (place.shot.picture && cells.columns > 0) {
            if (inPixels) {
                PixelSize size{cells.columns * pixels_.cellWidth, cells.rows * pixels_.cellHeight};
                if (size.width > kLargestPixelPicture || size.height > kLargestPixelPicture) {
                    size = fitSize(size, {kLargestPixelPicture, kLargestPixelPicture});
                }
                if (size.height >= kSixelBand) size.height -= size.height % kSixelBand;
                out += cursorTo(cells.row, cells.column) +
                       encodePixels(fitted(*place.shot.picture, size.width, size.height), *pixels_.protocol,
                                    pixels_.cellWidth, pixels_.cellHeight);
            } else {
                const Image shown = fitted(*place.shot.picture, cells.columns, 2 * cells.rows);
                out += encodeHalfBlocksAt(shown, cells.row, cells.column, pixels_.cellColours());
            }
            place.pictureDrawn = cells;
        }
    }
    console.drawBeside(out, inPixels);
    place.drawn = true;
}

void SidePane::blank(Console& console) {
    std::string out;
    if (pixels_.protocol == PixelProtocol::Kitty && (object_.pictureDrawn || scene_.pictureDrawn)) {
        out += pixelRemoval(PixelProtocol::Kitty);
    }
    out += blankBytes(layout_.object) + blankBytes(layout_.scene);
    console.drawBeside(out, false);
}

void SidePane::remove(Console& console) {
    if (layout_.shown()) blank(console);
    layout_ = {};
    object_ = {};
    scene_ = {};
}

}  // namespace halvorin
