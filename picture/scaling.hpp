// A picture drawn larger or smaller by bilinear interpolation: a preview
// made for half-block cells shown in the terminal's own pixels.
#pragma once

#include "picture/image.hpp"

namespace halvorin {

// The picture at width x height (both positive; an empty picture stays
// empty): each new pixel's centre placed over the old picture, its colour
// mixed from the four old pixels around it, the edges held.
Image scaledSmoothly(const Image& picture, int width, int height);

}  // namespace halvorin
