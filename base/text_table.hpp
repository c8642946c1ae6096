// The table of texts addressed by row and column that holds the catalogue.
#pragma once

#include "base/fatal.hpp"

#include <string>
#include <vector>

namespace halvorin {

class TextTable {
public:
    // The entry at (row, column), both from 0; outside the table: "Subscript out of range".
    std::string& at(int row, int column, const CallSite& where = CallSite::current());
    const std::string& at(int row, int column, const CallSite& where = CallSite::current()) const;
    int lastRow() const { return lastRow_; }
    int lastColumn() const { return lastColumn_; }

private:
    friend TextTable createTextTable(int lastRow, int lastColumn, const CallSite& where);
    TextTable(int lastRow, int lastColumn, std::vector<std::string> entries);
    std::size_t indexOf(int row, int column, const CallSite& where) const;

    int lastRow_;
    int lastColumn_;
    std::vector<std::string> entries_;  // row by row, (lastRow + 1) x (lastColumn + 1)
};

// Rows 0..lastRow and columns 0..lastColumn, every entry empty. A bound below
// 0 or more than 16,383 entries: "Subscript out of range"; no memory for the
// table: "Out of memory".
TextTable createTextTable(int lastRow, int lastColumn, const CallSite& where = CallSite::current());

}  // namespace halvorin
