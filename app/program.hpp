// The program's single-instance states: what every stage of a run reads
// and changes. The stages themselves are declared by their own units.
#pragma once

#include "app/background_render.hpp"
#include "sysio/catalogue.hpp"
#include "app/pages.hpp"
#include "app/take_back.hpp"
#include "app/preview_pixels.hpp"
#include "app/side_pane.hpp"
#include "base/cleanup_registry.hpp"
#include "console/console.hpp"
#include "sysio/channels.hpp"
#include "sysio/run_lock.hpp"

#include <string>
#include <string_view>

namespace halvorin {

struct Program {
    // A run in `folder` on the given terminal, which outlives it (the
    // process's own terminal, or a test's).
    Program(std::string folder, TerminalPort& terminal, TerminalFamily family);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    std::string workingFolder;  // the root of drive C:
    RunLock runLock;            // held from the start to the end of the run
    Console console;
    Channels channels;
    // A signal that ends the run: the output still pending reaches TEMP.POV.
    Cleanup flushOnSignal;
    Catalogue catalogue;
    bool previewMode = false;  // --preview: previews, pages and take-back at the catalogue
    Pages pages;               // --preview: the catalogue's pages; `catalogue` is the current one's
    SceneInserts inserts;      // --preview: the inserts of this run that Backspace can take back
    // Row 25 has said once that previews are not cached (the cache folder
    // was refused); the run does not say it again.
    bool cacheRefusalTold = false;
    PreviewPixels previewPixels;  // how previews are drawn, asked at the start
    // The shipped objects' previews installed with the program (empty: none).
    std::string installedPreviews;
    // --preview: the scene so far rendered after each insert, for F5.
    BackgroundRender background;
    // --preview: the pictures beside the catalogue, where there is room.
    SidePane pane;
    // The scene was moved to its name: only then does the run end with 0.
    bool sceneSaved = false;
    // Where it was saved, as the screen shows it (code page 437): the
    // credits name it.
    std::string savedAs;
    // The name as it was typed, which the credits' command line gives.
    std::string savedTyped;
};

}  // namespace halvorin
