// Text tables: their size limits and entries.
#include "base/text_table.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace halvorin {
namespace {

// Holds text tables to their size limit and to one separate text per entry. The arguments are last
// indexes counted from 0, so a table has (lastRow + 1) * (lastColumn + 1) entries. Refusals are
// compared as fatal error numbers, where 0 means the table was made.
int failureOf(int lastRow, int lastColumn) {
    return test::fatalNumberOf([=] { createTextTable(lastRow, lastColumn); });
}

TEST(CreateTextTable, SizeLimits) {
    struct Case { int lastRow; int lastColumn; int failure; };
    // 5460 and 2 give 5461 * 3 = 16383 entries, which pass; 16383 and 0 give 16384, which do not.
    for (const Case c : {Case{-1, 2, SubscriptOutOfRange}, {0, 2, 0}, {5460, 2, 0}, {5461, 2, SubscriptOutOfRange},
                         {2, -1, SubscriptOutOfRange}, {16382, 0, 0}, {16383, 0, SubscriptOutOfRange},
                         {0, 16382, 0}, {32767, 32767, SubscriptOutOfRange}, {-32768, -32768, SubscriptOutOfRange}}) {
        EXPECT_EQ(failureOf(c.lastRow, c.lastColumn), c.failure) << c.lastRow << " x " << c.lastColumn;
    }
}

TEST(CreateTextTable, EntriesStartEmptyAndAreKeptApart) {
    TextTable table = createTextTable(5460, 2);
    EXPECT_EQ(table.lastRow(), 5460);
    EXPECT_EQ(table.lastColumn(), 2);
    for (int row = 0; row <= 5460; ++row) {
        // The number differs for every entry, so two entries sharing a place would show: (1, 2)
        // holds 5.
        for (int column = 0; column <= 2; ++column) table.at(row, column) = std::to_string(row * 3 + column);
    }
    const TextTable& shown = table;
    EXPECT_EQ(shown.at(0, 0), "0");
    EXPECT_EQ(shown.at(1, 2), "5");
    EXPECT_EQ(shown.at(5460, 2), "16382");
    EXPECT_TRUE(createTextTable(3, 2).at(3, 2).empty());
}

TEST(CreateTextTable, EntriesOutsideTheTableAreFaults) {
    TextTable table = createTextTable(1, 2);
    for (const auto& [row, column] : {std::pair{2, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
        try {
            table.at(row, column);
            ADD_FAILURE() << row << ", " << column;
        } catch (const FatalError& e) {
            EXPECT_EQ(e.number(), SubscriptOutOfRange) << row << ", " << column;
        }
    }
}

}  // namespace
}  // namespace halvorin
