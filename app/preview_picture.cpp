// The picture and its caption laid over the catalogue until a key.
#include "app/preview_picture.hpp"

#include "preview/povray_render.hpp"

#include "app/preview_progress.hpp"
#include "console/console.hpp"
#include "picture/half_blocks.hpp"
#include "picture/pixel_encoding.hpp"


namespace halvorin {

namespace {

constexpr const char* kReturnHint = " - any key returns";
const std::uint8_t kCaptionColours = attributeOf(colour::White, colour::Blue);

// While it lives, what the preview laid over the screen stays there (and
// comes back after a repaint); then the screen's own cells do, unless it
// was released to a notice that the next key takes away.
class OverlayShown {
public:
    explicit OverlayShown(Console& console) : console_(&console) {}
    ~OverlayShown() {
        if (console_) console_->clearOverlay();
    }
    OverlayShown(const OverlayShown&) = delete;
    OverlayShown& operator=(const OverlayShown&) = delete;
    void release() { console_ = nullptr; }

private:
    Console* console_;
};

void showPicture(Console& console, const Image& picture, const std::string& caption, const PreviewPixels& pixels) {
    if (pixels.protocol) {
        console.showOverlay(
            {.picture = encodePixels(picture, *pixels.protocol, pixels.cellWidth, pixels.cellHeight),
             .pictureRows = TextScreen::kWindowRows,
             .bottomRow = statusRow(caption, kCaptionColours),
             .pixelGraphic = true,
             // Its own deletion alone: a pane's pictures beside it stay.
             .removal = pixelRemovalAt(*pixels.protocol, 1, 1),
             .eraseFirst = true});
        return;
    }
    console.showOverlay({encodeHalfBlocks(picture, 1, pixels.cellColours()), TextScreen::kWindowRows,
                         statusRow(caption, kCaptionColours)});
}

std::string captionOf(const PreviewRequest& request, const PreviewPicture& made) {
    std::string caption = request.what + ": " + made.howLong + kReturnHint;
    // Told once a run, before the caption it would otherwise be.
    if (!made.cacheRefusal.empty()) caption = made.cacheRefusal + " - " + caption;
    return caption;
}

}  // namespace

Shown showPreview(Console& console, const PreviewRequest& request, bool notice) {
    OverlayShown shown(console);
    ProgressScreen progress(console, request.what);
    PreviewPicture made = renderPreview(console, request, progress);
    if (!made.picture) {
        progress.fail(made.message, notice);
        if (notice) shown.release();
        return {false, made.message, made.message == kRenderCancelledMessage};
    }
    showPicture(console, *made.picture, captionOf(request, made), request.pixels);
    if (!console.drawsOnTerminal()) return {true, {}, false, made.sharperLater};
    if (made.sharperLater && request.sharper) {
        // The installed preview drawn larger gives way to the picture at the
        // terminal's size as soon as that is made; a key ends the wait, and
        // the making goes on behind the catalogue.
        SharperPicture& sharper = *request.sharper;
        sharper.begin();
        for (;;) {
            if (!console.pollKey().empty()) return {true, {}, false, true};
            if (auto outcome = sharper.look()) {
                // After a zoom or a new font the picture made for the old
                // cells could reach past row 24: the one shown stays.
                const auto cell = console.cellPixelsNow();
                if (!cell || cell->width != request.pixels.cellWidth || cell->height != request.pixels.cellHeight) break;
                made.howLong = outcome->howLong;
                if (outcome->picture) made.picture = std::move(outcome->picture);
                showPicture(console, *made.picture, captionOf(request, made), request.pixels);
                break;
            }
            console.waitForEventOr(sharper.descriptor(), sharper.waitMs());
        }
    }
    console.waitKey();
    return {true, {}, false, made.sharperLater};
}

void showPreviewFailure(Console& console, const std::string& message) {
    ProgressScreen(console, {}).fail(message, true);
}

}  // namespace halvorin
