// The catalogue's pages of the --preview run: PAGES.TXT lists them (in
// INSERT.TXT's format, a title and a catalogue file for each), PgDn and PgUp
// turn them, and a page that cannot be read is reported and passed over.
// Without PAGES.TXT the one page is INSERT.TXT.
#pragma once

#include "sysio/catalogue.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

struct Program;

struct Page {
    std::string title;
    std::string catalogueName;           // a DOS name under the working folder
    std::optional<Catalogue> catalogue;  // once read; the current page's is the program's
    int highlighted = 1;                 // the item its highlight stands on
};

struct Pages {
    std::vector<Page> list;
    std::size_t current = 0;
};

// "Lights, page 3 of 7", a long title shortened in its middle to fit row 2.
std::string pageLine(const Pages& pages);

// Stage 5 of the --preview run. Without PAGES.TXT it is showCatalogueScreen
// (whose failures stop the run); with it, the first page that can be read
// is shown and the others wait for PgDn. Then the page line and the extra
// keys are drawn.
void showPagedCatalogue(Program& program);
// PgDn (step 1) or PgUp (step -1): the nearest page that can be read that
// way, with its own highlight; the highlight of the page left is kept as
// `highlighted`. The pages passed over are reported on row 25. True when
// another page is shown.
bool turnPage(Program& program, int step, int highlighted);

}  // namespace halvorin
