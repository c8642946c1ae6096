#include "mid/mid.hpp"
#include "side/side.hpp"
#include <vector>
