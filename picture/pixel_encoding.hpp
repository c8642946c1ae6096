// Pictures in the terminal's own pixels: sixel graphics or kitty's graphics
// protocol, encoded by libchafa, which is loaded on first use.
#pragma once

#include "picture/image.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

enum class PixelProtocol { Sixel, Kitty };

// libchafa could be loaded: pictures in pixels can be encoded. The first
// call loads it.
bool pixelEncoderAvailable();

// The picture as one graphic placed at the cursor, over the cells of
// cellWidth x cellHeight pixels it takes (its size rounded up to whole
// cells), each picture pixel one terminal pixel; empty when libchafa is
// missing. The cursor is left at the start of the row below the graphic,
// so the rows under it must exist.
std::string encodePixels(const Image& picture, PixelProtocol protocol, int cellWidth, int cellHeight);

// The pixels of a picture of an even height as indices 16 to 255 of the
// xterm palette, for half-block cells (two pixels, one above the other, a
// cell): mapped by libchafa with its error diffusion, so that areas keep
// their colour where the cube has none near (a glass, an emerald).
// Nothing where libchafa is missing.
std::optional<std::vector<std::uint8_t>> paletteIndices(const Image& picture);

// What removes a graphic again besides drawing the cells over it: kitty's
// pictures lie above the cells and need their deletion; sixel pixels go
// with the cells drawn over them.
std::string_view pixelRemoval(PixelProtocol protocol);
// What removes the one graphic placed at (row, column) and no other: kitty's
// deletion of the placements over that cell; nothing for sixel.
std::string pixelRemovalAt(PixelProtocol protocol, int row, int column);

}  // namespace halvorin
