// Numbers of the scene builder are single-precision reals; where a whole
// number is needed they are rounded half to even and must fit 16 bits.
#pragma once

#include "base/fatal.hpp"

namespace halvorin {

// Rounds to the nearest integer, a half to the even neighbour; a result
// outside -32,768..32,767 (or a NaN) stops the run with "Overflow".
int toWhole(float value, const CallSite& where = CallSite::current());

}  // namespace halvorin
