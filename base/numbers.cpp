// Rounding of scene-builder reals to 16-bit whole numbers.
#include "base/numbers.hpp"

#include <cmath>

namespace halvorin {

int toWhole(float value, const CallSite& where) {
    const double v = static_cast<double>(value);
    if (!(v > -32768.5 && v < 32767.5)) fatalError(Overflow, where);
    return static_cast<int>(std::nearbyint(v));  // default rounding mode: half to even
}

}  // namespace halvorin
