// The catalogue screen: the frame, INSERT.TXT read into the catalogue and
// every label drawn at its grid place as soon as it is read.
#include "app/catalogue_screen.hpp"

#include "app/catalogue_grid.hpp"
#include "app/names.hpp"
#include "app/program.hpp"

namespace halvorin {

void drawCatalogueFrame(Console& con) {
    con.setColor(colour::Blue);
    con.locate(1, 33);
    con.printLine(kTitle);
    con.locate(TextScreen::kWindowRows, 1);
    con.printText("Press <Enter> to insert the highlighted object");
    con.locate(TextScreen::kRows, 1);
    con.printText("Press Escape to save and exit");
}

void showCatalogueScreen(Program& program) {
    Console& con = program.console;
    drawCatalogueFrame(con);
    con.setColor(colour::Magenta);
    readCatalogue(program.channels, "INSERT.TXT", program.catalogue, [&con](const std::string& label, int item) {
        con.locate(grid::row(item), grid::column(item));
        con.printText(label);
    });
}

}  // namespace halvorin
