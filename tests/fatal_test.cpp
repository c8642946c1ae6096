// The report line of the fatal stop.
#include "base/fatal.hpp"

#include <gtest/gtest.h>

namespace halvorin {
namespace {

// Pins the report's wording, its address as two four-digit uppercase hex halves, and the number
// and call site a thrown error carries.
TEST(ReportLine, HasTheFixedFormat) {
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
    // The 2 is the distance down to the fatalError call; a line added between them breaks the site
    // check.
    const int line = __LINE__ + 2;
    try {
        fatalError(PathNotFound);
    } catch (const FatalError& e) {
        EXPECT_EQ(e.number(), PathNotFound);
        EXPECT_EQ(e.site().line, line);
        EXPECT_EQ(e.site().file, fileCode("fatal_test.cpp"));
        // Only a fatalError that comes back without throwing reaches FAIL.
        return;
    }
    FAIL() << "fatalError returned";
}

}  // namespace
}  // namespace halvorin
