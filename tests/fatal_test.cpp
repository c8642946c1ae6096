// The report line of the fatal stop and the rounding of scene-builder numbers.
#include "base/fatal.hpp"
#include "base/numbers.hpp"

#include <gtest/gtest.h>

namespace halvorin {
namespace {

TEST(ReportLine, HasTheFixedFormat) {
    // Both halves of the address print as four upper-case hex digits padded with zeros, so 7
    // becomes 0007.
    EXPECT_EQ(reportLine(FileNotFound, {0x0B3E, 0x01A4}),
              "File not found in module HALVORIN at address 0B3E:01A4");
    EXPECT_EQ(reportLine(Overflow, {0, 7}), "Overflow in module HALVORIN at address 0000:0007");
}

TEST(ReportLine, UnknownNumberIsUnprintable) {
    EXPECT_EQ(errorMessage(0), "Unprintable error");
    EXPECT_EQ(errorMessage(200), "Unprintable error");
    EXPECT_EQ(errorMessage(DiskMediaError), "Disk-media error");
}

TEST(FatalError, CarriesTheCallersPlace) {
    // Must stay exactly two lines above the fatalError call: a line added between them makes the
    // expected number wrong.
    const int line = __LINE__ + 2;
    try {
        fatalError(PathNotFound);
    } catch (const FatalError& e) {
        EXPECT_EQ(e.number(), PathNotFound);
        EXPECT_EQ(e.site().line, line);
        EXPECT_EQ(e.site().file, fileCode("fatal_test.cpp"));
        return;
    }
    // Reached only when nothing was thrown, since the handler returns.
    FAIL() << "fatalError returned";
}

TEST(ToWhole, RoundsHalfToEvenAndChecksSixteenBits) {
    struct Case { float in; int out; };
    // Ties go to the even neighbour: 2.5 gives 2, but 3.5 gives 4.
    for (const Case c : {Case{2.5f, 2}, {3.5f, 4}, {-0.5f, 0}, {0.5f, 0}, {0.6f, 1},
                         {-2.5f, -2}, {32767.4f, 32767}, {-32768.0f, -32768}}) {
        EXPECT_EQ(toWhole(c.in), c.out) << c.in;
    }
    // The range applies to the rounded value: 32767.4 passes as 32767, while the tie 32767.5 goes
    // to 32768 and overflows.
    for (const float bad : {32767.5f, -32768.6f, 1e9f, -1e9f}) {
        try {
            toWhole(bad);
            ADD_FAILURE() << bad;
        } catch (const FatalError& e) {
            EXPECT_EQ(e.number(), Overflow) << bad;
        }
    }
}

}  // namespace
}  // namespace halvorin
