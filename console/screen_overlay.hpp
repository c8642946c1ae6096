// What is laid over the text screen's cells for a while (a preview's
// picture and its caption), and how it is drawn and given way again.
#pragma once

#include "console/terminal_port.hpp"
#include "console/terminal_writer.hpp"
#include "console/text_screen.hpp"

#include <array>
#include <optional>
#include <string>

namespace halvorin {

// Terminal bytes drawn past the cell model over rows 1 to pictureRows (none
// when pictureRows is 0), and the cells row 25 shows in place of the
// screen's own. The screen itself stays as it is underneath. A notice goes
// when the next key is taken, and that key is handed out as any other.
// A picture in the terminal's own pixels (pixelGraphic) is drawn with the
// whole terminal as the scroll region, so that one ending on row 24 scrolls
// nothing; `removal` is sent before each drawing of it and before the
// cells come back, for pictures that cells drawn over them do not cover.
// After a resize the picture is drawn again only where the kernel tells the
// same cell size in pixels as when it was shown; otherwise (a new font, a
// zoom, no size told) it could reach past row 24, and it gives way to the
// cells under it, the bottom row staying.
struct ScreenOverlay {
    std::string picture;
    int pictureRows = 0;
    std::optional<std::array<Cell, TextScreen::kColumns>> bottomRow;
    bool notice = false;
    bool pixelGraphic = false;
    std::string removal{};
    // Rows 1 to pictureRows erased before the picture: a picture smaller
    // than them leaves cells beside or below it.
    bool eraseFirst = false;
};

// The overlay that lies over the cells now, if any.
class OverlayLayer {
public:
    bool shown() const { return overlay_.has_value(); }
    bool notice() const { return overlay_ && overlay_->notice; }

    // Lays overlay in place of the one before; size is the terminal's now,
    // whose cell size a picture in pixels was made for.
    void lay(ScreenOverlay overlay, const std::optional<TerminalSize>& size);
    // Takes the overlay away and gives what removes its picture.
    std::string take();
    void drop() { overlay_.reset(); }

    // Leaves the cells the overlay covers out of the damage.
    void mask(TextScreen::Damage& damage) const;
    // The overlay's picture and bottom row through the writer.
    void send(TerminalWriter& writer) const;
    // After a resize to size: a picture in pixels made for another cell
    // size is removed and gives way to the cells under it.
    void resized(TerminalWriter& writer, const TerminalSize& size);

private:
    std::optional<ScreenOverlay> overlay_;
    std::optional<CellPixels> cell_;  // the cell size the overlay was laid at
};

}  // namespace halvorin
