// The catalogue of insertable objects read from INSERT.TXT.
#pragma once

#include "base/text_table.hpp"

#include <optional>
#include <string>

namespace halvorin {

struct CatalogueItem {
    std::string label;
    std::string snippetName;
};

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

}  // namespace halvorin
