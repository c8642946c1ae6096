// Row 25 of a preview, laid over the screen's own row through the console's
// cells: the render's progress, the caption under a picture, a failure.
#pragma once

#include "app/printable.hpp"  // a label, a file name or POV-Ray's message may hold control bytes
#include "console/text_screen.hpp"
#include "preview/povray_render.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvorin {

class Console;

using PreviewClock = std::chrono::steady_clock;

// A time as "0.8 s".
std::string secondsText(PreviewClock::duration d);
// Row 25 showing the text, cut at column 80, in one PC attribute.
std::array<Cell, TextScreen::kColumns> statusRow(std::string_view text, std::uint8_t attr);

// While POV-Ray renders, the catalogue stays on rows 1-24 and row 25 tells
// how far the render has come.
class ProgressScreen {
public:
    // what: the scene's name, last on the line.
    ProgressScreen(Console& console, std::string what) : console_(console), what_(std::move(what)) {}

    // Sent only when the line changed: the time moves in tenths.
    void show(const RenderProgress& progress, PreviewClock::duration spent);
    // Why there is no picture, in the failure colours. As a notice it
    // stays after the preview, until the next key.
    void fail(std::string_view message, bool notice);

private:
    std::string progressText(const RenderProgress& p, PreviewClock::duration spent) const;

    Console& console_;
    std::string what_;
    std::string shown_;  // the progress line on row 25 now
};

}  // namespace halvorin
