// The progress line, the failure line, and the row-25 cells they are drawn in.
#include "app/preview_progress.hpp"

#include "console/console.hpp"

#include <cstdio>

namespace halvorin {

namespace {

// Turns text into one row of coloured cells and hands it to the console as an overlay for the
// bottom row alone. The render loop calls show over and over, and shown_ remembers the last line
// sent so that an unchanged one stops there. A failure takes the same path in its own colours.
const std::uint8_t kProgressColours = attributeOf(colour::White, colour::Blue);
const std::uint8_t kFailureColours = attributeOf(colour::Yellow, colour::Red);

// Row 25 alone laid over the screen.
ScreenOverlay bottomRowOnly(std::array<Cell, TextScreen::kColumns> row) {
    ScreenOverlay overlay;
    overlay.bottomRow = row;
    return overlay;
}

}  // namespace

std::string secondsText(PreviewClock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

std::array<Cell, TextScreen::kColumns> statusRow(std::string_view text, std::uint8_t attr) {
    std::array<Cell, TextScreen::kColumns> row;
    const std::string shown = printable(text.substr(0, std::min<std::size_t>(text.size(), TextScreen::kColumns)));
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Blanks past the text take the colour too, so the bar spans the row and covers a longer
        // earlier line.
        row[i] = Cell{static_cast<std::uint8_t>(i < shown.size() ? shown[i] : ' '), attr};
    }
    return row;
}

void ProgressScreen::show(const RenderProgress& progress, PreviewClock::duration spent) {
    std::string line = progressText(progress, spent);
    // Times of 0.81 and 0.84 seconds both read "0.8 s", so with equal pixel counts the second call
    // sends nothing.
    if (line == shown_) return;
    console_.showOverlay(bottomRowOnly(statusRow(line, kProgressColours)));
    shown_ = std::move(line);
}

void ProgressScreen::fail(std::string_view message, bool notice) {
    ScreenOverlay overlay = bottomRowOnly(statusRow(message, kFailureColours));
    overlay.notice = notice;
    console_.showOverlay(std::move(overlay));
    // The failure has replaced the progress line; were shown_ kept, a later show with the same
    // text would be skipped.
    shown_.clear();
}

// The progress first: a long name is what row 25 cuts off.
std::string ProgressScreen::progressText(const RenderProgress& p, PreviewClock::duration spent) const {
    std::string text = "Rendering ";
    if (p.rendering) {
        text += std::to_string(p.percent) + "% (" + std::to_string(p.done) + " of " + std::to_string(p.total) +
                " pixels)";
    } else {
        text += "(POV-Ray starts and parses)";
    }
    return text + ", " + secondsText(spent) + " - Escape cancels - " + what_;
}

}  // namespace halvorin
