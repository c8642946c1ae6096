// The catalogue screen: the frame, INSERT.TXT read into the catalogue and
// every label drawn at its grid place as soon as it is read.
#include "app/program.hpp"

#include "app/catalogue_grid.hpp"
#include "app/names.hpp"
#include "base/numbers.hpp"

namespace halvorin {

// Reads the catalogue file and draws it in a single pass. After the count, channel 1 gives two
// lines per object, the label and then the snippet name; a label goes to the placer as soon as it
// is stored, before its name is read. The placer showCatalogueScreen passes only locates and
// prints, so the colour has to be set before the reading starts.
void readCatalogue(Channels& files, std::string_view fileName, Catalogue& cat, const LabelPlacer& place) {
    files.openInput(fileName, 1);
    cat.declaredCount = files.readNumber(1);
    cat.table = createTextTable(toWhole(cat.declaredCount), 2);

    float row = grid::kFirstRow;
    float column = grid::kFirstColumn;
    for (float i = 1; i <= cat.declaredCount; i = i + 1) {
        const int item = toWhole(i);
        cat.table->at(item, 1) = files.readLine(1);
        place(cat.label(item), toWhole(row), toWhole(column));
        row = row + 1;
        // Item 20 stands on row 22; the step to 23 wraps, so item 21 starts at row 3, column 27,
        // just where grid::row and grid::column put it.
        if (row == grid::kLastRow + 1) {
            row = grid::kFirstRow;
            column = column + grid::kColumnStep;
        }
        cat.table->at(item, 2) = files.readLine(1);
    }
    files.closeChannel(1);
}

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
    readCatalogue(program.channels, "INSERT.TXT", program.catalogue, [&con](const std::string& label, int row, int column) {
        con.locate(row, column);
        con.printText(label);
    });
}

}  // namespace halvorin
