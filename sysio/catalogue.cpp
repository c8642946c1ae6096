// The catalogue's reader: the count is a number of the channels' own kind,
// and the loop runs while the item number, counted as that kind of number,
// is within it.
#include "sysio/catalogue.hpp"

#include "base/numbers.hpp"

namespace halvorin {

void readCatalogue(Channels& files, std::string_view fileName, Catalogue& cat, const LabelRead& labelRead) {
    files.openInput(fileName, 1);
    cat.declaredCount = files.readNumber(1);
    cat.table = createTextTable(toWhole(cat.declaredCount), 2);
    for (float i = 1; i <= cat.declaredCount; i = i + 1) {
        const int item = toWhole(i);
        cat.table->at(item, 1) = files.readLine(1);
        if (labelRead) labelRead(cat.label(item), item);
        cat.table->at(item, 2) = files.readLine(1);
    }
    files.closeChannel(1);
}

}  // namespace halvorin
