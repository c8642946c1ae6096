// The conversion of one readNumber field into a single-precision number.
#pragma once

#include "base/fatal.hpp"

#include <cstddef>
#include <string_view>

namespace halvorin {

// Only this many characters, from the start of the number, are looked at.
inline constexpr std::size_t kLongestNumber = 255;

// The number that `field` holds: a decimal number with an optional D or E
// exponent, or &H hexadecimal, &O or & octal read as a signed 16-bit value,
// optionally followed by a type mark (% & ! #). Blanks, TABs, LFs and CRs are
// ignored before a decimal number and between its characters; reading stops
// at the first character that cannot continue the number, and a field with
// no digit gives 0. A % or & mark on a number outside its type stops the run
// with "Type mismatch", a magnitude past single precision with "Overflow".
// The result is the nearest single-precision value.
float fieldToNumber(std::string_view field, const CallSite& where = CallSite::current());

}  // namespace halvorin
