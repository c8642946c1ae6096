// The yardsticks the program's output is measured against: by the
// benchmark, and by the test that keeps the picture's bytes within their goal.
#pragma once

#include "picture/half_blocks.hpp"

#include <cstddef>

namespace halvorin::bench {

// The bytes of the smallest encoding of the cells encodeHalfBlocks draws:
// one cursor move a row and, for each run of equal colours, one SGR
// sequence of only the colour that changes.
std::size_t minimalHalfBlockBytes(const Image& picture, int firstRow, ColourMode mode);

}  // namespace halvorin::bench
