// The rounding of the scene builder's numbers.
#include "base/numbers.hpp"

#include <gtest/gtest.h>

namespace halvorin {
namespace {

TEST(ToWhole, RoundsHalfToEvenAndChecksSixteenBits) {
    struct Case { float in; int out; };
    // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4.
    for (const Case c : {Case{2.5f, 2}, {3.5f, 4}, {-0.5f, 0}, {0.5f, 0}, {0.6f, 1},
                         {-2.5f, -2}, {32767.4f, 32767}, {-32768.0f, -32768}}) {
        EXPECT_EQ(toWhole(c.in), c.out) << c.in;
    }
    // The range holds for the rounded value: 32767.5 ties to 32768, one too many, while 32767.4
    // above still fits.
    for (const float bad : {32767.5f, -32768.6f, 1e9f, -1e9f}) {
        try {
            toWhole(bad);
            // Reached only when toWhole returns instead of throwing.
            ADD_FAILURE() << bad;
        } catch (const FatalError& e) {
            EXPECT_EQ(e.number(), Overflow) << bad;
        }
    }
}

}  // namespace
}  // namespace halvorin
