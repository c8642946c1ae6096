// The conversion of readNumber fields: decimal and radix forms, type marks,
// overflow and the rounding to single precision.
#include "sysio/number_field.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace halvorin {
namespace {

using test::showBytes;

int failureOf(std::string_view field) {
    return test::fatalNumberOf([field] { fieldToNumber(field); });
}

TEST(FieldToNumber, DecimalForms) {
    struct Case { std::string_view field; float value; };
    for (const Case c : {
             Case{"12", 12.0f}, {"3.7", 3.7f}, {"-5", -5.0f}, {"+5", 5.0f}, {"", 0.0f}, {".5", 0.5f},
             {"5.", 5.0f}, {"-.25", -0.25f}, {"007", 7.0f}, {"1E3", 1000.0f}, {"1e3", 1000.0f},
             {"1D3", 1000.0f}, {"2.5d-1", 0.25f}, {"1E+2", 100.0f}, {"1E", 1.0f}, {"1E-", 1.0f},
             {"12abc", 12.0f}, {"1.2.3", 1.2f}, {"--5", 0.0f}, {"+-5", 0.0f}, {"abc", 0.0f},
             {"-0", 0.0f}, {"1E-50", 0.0f}, {"0E99999", 0.0f}, {"1E+-5", 1.0f},
             // Blanks, TABs, LFs and CRs are ignored before and inside the number.
             {"\t\n 1 2", 12.0f}, {"1\n.\r5", 1.5f}, {"- 4", -4.0f}, {"1 E 2", 100.0f},
         }) {
        EXPECT_EQ(fieldToNumber(c.field), c.value) << showBytes(c.field);
    }
    EXPECT_FALSE(std::signbit(fieldToNumber("-0"))) << "-0 reads as plain 0";
}

TEST(FieldToNumber, RadixFormsAreSixteenBitSigned) {
    struct Case { std::string_view field; float value; };
    for (const Case c : {
             Case{"&HFFFF", -1.0f}, {"&hff", 255.0f}, {"&H7FFF", 32767.0f}, {"&H8000", -32768.0f},
             {"&O17", 15.0f}, {"&o17", 15.0f}, {"&17", 15.0f}, {"&177777", -1.0f}, {"&", 0.0f},
             {"&H", 0.0f}, {"&8", 0.0f}, {"&H1G", 1.0f}, {"&O19", 1.0f}, {" &H10", 16.0f},
             // Nothing is skipped inside a radix number.
             {"&H1 2", 1.0f}, {"&\tH5", 0.0f},
             // Wider values are read as 32-bit signed.
             {"&H10000", 65536.0f}, {"&HFFFFFFFF", -1.0f},
         }) {
        EXPECT_EQ(fieldToNumber(c.field), c.value) << showBytes(c.field);
    }
    EXPECT_EQ(failureOf("&H100000000"), Overflow);
}

TEST(FieldToNumber, TypeMarks) {
    struct Case { std::string_view field; int failure; float value; };
    for (const Case c : {
             Case{"5%", 0, 5.0f}, {"32767%", 0, 32767.0f}, {"-32768%", 0, -32768.0f},
             {"32768%", TypeMismatch, 0}, {"-32769%", TypeMismatch, 0}, {"1.5%", TypeMismatch, 0},
             {"1E2%", TypeMismatch, 0}, {"1.%", TypeMismatch, 0}, {"1E39%", TypeMismatch, 0},
             {"2147483647&", 0, 2147483647.0f}, {"-2147483648&", 0, -2147483648.0f},
             {"2147483648&", TypeMismatch, 0}, {"0.5&", TypeMismatch, 0},
             {"1.5!", 0, 1.5f}, {"1.5#", 0, 1.5f}, {"1.5$", 0, 1.5f}, {"1.5 %", TypeMismatch, 0},
             {"&HFFFF%", 0, -1.0f}, {"&H10000%", TypeMismatch, 0}, {"&HFFFF&", 0, -1.0f},
             {"%", 0, 0.0f},
         }) {
        if (c.failure != 0) {
            EXPECT_EQ(failureOf(c.field), c.failure) << showBytes(c.field);
        } else {
            EXPECT_EQ(fieldToNumber(c.field), c.value) << showBytes(c.field);
        }
    }
}

TEST(FieldToNumber, OverflowPastSinglePrecision) {
    for (const std::string_view field : {"1E39", "-1E39", "3.4028236E38", "1E99999999999", "&H1FFFFFFFF"}) {
        EXPECT_EQ(failureOf(field), Overflow) << showBytes(field);
    }
    EXPECT_EQ(fieldToNumber("3.4028234E38"), 3.4028234e38f);
    EXPECT_EQ(fieldToNumber("-3.4028235e38"), -3.4028235e38f);
}

TEST(FieldToNumber, RoundsTheDecimalDigitsOnce) {
    // Exactly halfway between 1 and the next float: ties go to even (1); one
    // digit more decides upwards. A detour through double could miss that.
    EXPECT_EQ(fieldToNumber("1.000000059604644775390625"), 1.0f);
    EXPECT_EQ(fieldToNumber("1.000000059604644775390625001"), std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(fieldToNumber("16777217"), 16777216.0f);
    EXPECT_EQ(fieldToNumber("1E-40"), 1e-40f);
    EXPECT_EQ(fieldToNumber("0.1"), 0.1f);
}

TEST(FieldToNumber, LooksAtTwoHundredFiftyFiveCharacters) {
    const std::string digits254 = "1" + std::string(253, '0');
    EXPECT_EQ(failureOf(digits254), Overflow);
    // The 256th character of the number is not looked at, so its mark is not seen.
    const std::string longZero = "0." + std::string(253, '0') + "1%";
    EXPECT_EQ(fieldToNumber(longZero), 0.0f) << longZero.size();
    const std::string shortZero = "0." + std::string(251, '0') + "1%";
    EXPECT_EQ(failureOf(shortZero), TypeMismatch);
    // Ignored leading characters do not count.
    EXPECT_EQ(failureOf(std::string(300, '\t') + "1.5%"), TypeMismatch);
}

}  // namespace
}  // namespace halvorin
