// Where the catalogue's labels stand: twenty to a column from row 3, the
// columns 26 apart from column 1. The catalogue screen draws by this rule,
// the highlight moves by it, and the tests and the benchmark find the labels
// by it.
#pragma once

namespace halvorin::grid {

inline constexpr int kFirstRow = 3;
inline constexpr int kPerColumn = 20;
inline constexpr int kLastRow = kFirstRow + kPerColumn - 1;  // 22
inline constexpr int kFirstColumn = 1;
inline constexpr int kColumnStep = 26;

// Right moves one column on only while the item two beyond the one it would
// land on exists: its guard adds kPerColumn + 2, so the last two objects are
// never reached by Right.
inline constexpr int kRightReach = kPerColumn + 2;  // 22

// Grid place of item i (from 1).
inline constexpr int row(int index) { return kFirstRow + (index - 1) % kPerColumn; }
inline constexpr int column(int index) { return kFirstColumn + kColumnStep * ((index - 1) / kPerColumn); }

}  // namespace halvorin::grid
