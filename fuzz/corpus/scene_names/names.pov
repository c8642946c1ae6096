#include "colors.inc"
sphere { 0, 1 pigment { image_map { png "lib/x" } } }
