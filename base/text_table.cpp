// Text tables: their size limits and entry access.
#include "base/text_table.hpp"

#include <cstdint>
#include <new>
#include <utility>

namespace halvorin {

namespace {

constexpr std::int64_t kMostEntries = 16383;

}  // namespace

TextTable::TextTable(int lastRow, int lastColumn, std::vector<std::string> entries)
    : lastRow_(lastRow), lastColumn_(lastColumn), entries_(std::move(entries)) {}

std::size_t TextTable::indexOf(int row, int column, const CallSite& where) const {
    // Each coordinate is checked by itself, since a wrong pair can still give an index inside the
    // storage: with lastColumn 3, (0, 5) would reach the entry of (1, 1).
    if (row < 0 || row > lastRow_ || column < 0 || column > lastColumn_) fatalError(SubscriptOutOfRange, where);
    // A row holds lastColumn + 1 entries: with lastColumn 3, (2, 1) is 2 * 4 + 1 = 9.
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(lastColumn_ + 1) +
           static_cast<std::size_t>(column);
}

std::string& TextTable::at(int row, int column, const CallSite& where) {
    return entries_[indexOf(row, column, where)];
}

const std::string& TextTable::at(int row, int column, const CallSite& where) const {
    return entries_[indexOf(row, column, where)];
}

TextTable createTextTable(int lastRow, int lastColumn, const CallSite& where) {
    if (lastRow < 0 || lastColumn < 0) fatalError(SubscriptOutOfRange, where);
    // Widened before the 1 is added, so even the largest int bounds cannot overflow. Bounds 126
    // and 128 give 127 * 129 = 16,383 and pass; 127 and 127 give 16,384 and are refused.
    const std::int64_t entries = (std::int64_t{lastRow} + 1) * (std::int64_t{lastColumn} + 1);
    if (entries > kMostEntries) fatalError(SubscriptOutOfRange, where);
    std::vector<std::string> storage;
    try {
        storage.resize(static_cast<std::size_t>(entries));
    } catch (const std::bad_alloc&) {
        // fatalError throws, so a table with too little storage is never returned.
        fatalError(OutOfMemory, where);
    }
    return TextTable(lastRow, lastColumn, std::move(storage));
}

}  // namespace halvorin
