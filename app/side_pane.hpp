// The pane beside the catalogue of the --preview run: where the terminal
// has room beside the 80x25 screen (40 more columns, or 15 more rows), the
// highlighted object's picture and the scene so far are drawn there, each
// under a caption, in the terminal's pixels where it speaks them and in
// half-block cells elsewhere. The 80x25 cells are never touched: the pane
// is drawn beside them, and the console blanks it whenever it draws the
// whole screen again (a resize), after which the pane is drawn afresh.
#pragma once

#include "app/preview_pixels.hpp"
#include "picture/image.hpp"

#include <optional>
#include <string>

namespace halvorin {

class Console;

// How long the highlight rests on an object before the pane shows its
// picture, and before its F2 is rendered in the background at the
// terminal's size: keys pressed or repeated faster cost neither.
inline constexpr int kPaneRestMs = 100;
inline constexpr int kRenderRestMs = 400;

inline constexpr int kPaneMoreColumns = 40;
inline constexpr int kPaneMoreRows = 15;

// A place of the pane in cells, counted from 1; its first row is the caption.
struct PaneBox {
    int row = 0;
    int column = 0;
    int columns = 0;
    int rows = 0;
    bool operator==(const PaneBox&) const = default;
};

// The object's place and the scene's: stacked in a pane right of the
// screen (from column 82), side by side in one below it (from row 27).
// No room: both empty.
struct PaneLayout {
    PaneBox object;
    PaneBox scene;
    bool shown() const { return object.columns > 0; }
    bool operator==(const PaneLayout&) const = default;
};

PaneLayout paneLayoutFor(int terminalRows, int terminalColumns);

// The cells a picture takes in a place: under the caption, of the shape
// of the preview over rows 1 to 24 (80 by 24 cells), as large as fits and
// never on the place's last row (a picture in pixels moves the cursor to
// the row below it, which must not scroll the terminal).
PaneBox pictureCells(const PaneBox& place);

// What one place shows: a caption, and a picture when there is one (of
// any size: it is fitted into the place).
struct PaneShot {
    std::string caption;
    std::optional<Image> picture;
};
bool operator==(const PaneShot& a, const PaneShot& b);

class SidePane {
public:
    // Lays the pane out for the terminal's size now. After a resize or a
    // repaint (the pane was blanked) or when the room came or went, true:
    // what it shows must be drawn again. A pane without room is gone.
    bool follow(Console& console, const PreviewPixels& pixels);
    bool shown() const { return layout_.shown(); }
    const PaneLayout& layout() const { return layout_; }

    // Draws a place at once; the same shot again draws nothing.
    void showObject(Console& console, PaneShot shot);
    void showScene(Console& console, PaneShot shot);
    // The captions alone, the pictures kept (the scene's while it renders).
    void captionScene(Console& console, const std::string& caption);
    // The pane blanked and its pictures deleted; nothing shown any more.
    void remove(Console& console);

private:
    struct Place {
        PaneShot shot;
        bool drawn = false;
        std::optional<PaneBox> pictureDrawn;  // cells the picture drawn last took
    };
    void draw(Console& console, Place& place, const PaneBox& box, bool captionOnly);
    void blank(Console& console);

    PaneLayout layout_;
    PreviewPixels pixels_;
    int repaintsSeen_ = -1;
    Place object_;
    Place scene_;
};

}  // namespace halvorin
