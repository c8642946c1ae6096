// Where the catalogue's labels stand: twenty to a column from row 3, the
// columns 26 apart from column 1. The catalogue screen draws by this rule,
// the highlight moves by it, and the tests and the benchmark find the labels
// by it.
#pragma once

namespace halvorin::grid {

inline constexpr int FirstRow = 3;
inline constexpr int PerColumn = 20;
inline constexpr int LastRow = FirstRow + PerColumn - 1;  // 22
inline constexpr int FirstColumn = 1;
inline constexpr int ColumnStep = 26;

// Right moves one column on only while the item two beyond the one it would
// land on exists: its guard adds PerColumn + 2, so the last two objects are
// never reached by Right.
inline constexpr int RightReach = PerColumn + 2;  // 22

// Grid place of item i (from 1).
inline constexpr int row(int index) { return FirstRow + (index - 1) % PerColumn; }
inline constexpr int column(int index) { return FirstColumn + ColumnStep * ((index - 1) / PerColumn); }

}  // namespace halvorin::grid
