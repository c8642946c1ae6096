// The catalogue of insertable objects, read from INSERT.TXT (or a page's
// catalogue file of the same format) through the channels.
#pragma once

#include "base/text_table.hpp"
#include "sysio/channels.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// Item i is row i of the table: its label in column 1, its snippet name in
// column 2. Row 0 and column 0 stay empty.
struct Catalogue {
    float declaredCount = 0;
    std::optional<TextTable> table;

    // The number of rows the table holds items for (its last row).
    int lastItem() const { return table ? table->lastRow() : 0; }
    const std::string& label(int index) const { return table->at(index, 1); }
    const std::string& snippetName(int index) const { return table->at(index, 2); }
};

// Reads a catalogue file by INSERT.TXT's rules on channel 1 into `cat`: the
// count, then a label and a snippet name for each item. Each label is
// handed to `labelRead` with its item's number (from 1) as soon as it is
// read, before its snippet name, so that the screen shows it at once. Every
// failure stops the run (fatalError).
using LabelRead = std::function<void(const std::string& label, int item)>;
void readCatalogue(Channels& files, std::string_view fileName, Catalogue& cat, const LabelRead& labelRead = {});

}  // namespace halvorin
