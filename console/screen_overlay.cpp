// The overlay over the cells: masking the damage it covers, sending its
// bytes through the writer, and giving way after a change of cell size.
#include "console/screen_overlay.hpp"

#include <utility>

namespace halvorin {

void OverlayLayer::lay(ScreenOverlay overlay, const std::optional<TerminalSize>& size) {
    overlay_ = std::move(overlay);
    cell_ = size ? cellPixelsOf(*size) : std::nullopt;
}

std::string OverlayLayer::take() {
    std::string removal = overlay_ ? std::move(overlay_->removal) : std::string();
    overlay_.reset();
    return removal;
}

void OverlayLayer::mask(TextScreen::Damage& damage) const {
    if (!overlay_) return;
    for (int r = 1; r <= overlay_->pictureRows; ++r) damage.drawn[static_cast<std::size_t>(r - 1)].reset();
    if (overlay_->bottomRow) damage.drawn[TextScreen::kRows - 1].reset();
}

// The writer takes the picture as bytes it does not know the meaning of
// and row 25 as cells, which it sends only where they differ from what the
// terminal is known to show.
void OverlayLayer::send(TerminalWriter& writer) const {
    if (!overlay_) return;
    if (overlay_->pictureRows <= 0) {
    } else if (overlay_->pixelGraphic) {
        if (!overlay_->removal.empty()) writer.drawPast(overlay_->removal, 1, overlay_->pictureRows);
        if (overlay_->eraseFirst) writer.eraseRows(1, overlay_->pictureRows);
        writer.drawPixelsPast(overlay_->picture, 1, overlay_->pictureRows);
    } else {
        writer.drawPast(overlay_->picture, 1, overlay_->pictureRows);
    }
    if (overlay_->bottomRow) writer.drawRow(TextScreen::kRows, *overlay_->bottomRow);
}

void OverlayLayer::resized(TerminalWriter& writer, const TerminalSize& size) {
    if (!overlay_ || !overlay_->pixelGraphic || overlay_->pictureRows <= 0) return;
    if (cell_ && cellPixelsOf(size) == cell_) return;
    if (!overlay_->removal.empty()) writer.drawPast(overlay_->removal, 1, TextScreen::kWindowRows);
    overlay_->picture.clear();
    overlay_->pictureRows = 0;
}

}  // namespace halvorin
