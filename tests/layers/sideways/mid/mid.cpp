#include "low/low.hpp"
#include "side/side.hpp"
