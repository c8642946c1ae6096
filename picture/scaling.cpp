// Bilinear scaling, the pixel centres of both sizes lined up.
#include "picture/scaling.hpp"

#include <algorithm>
#include <cmath>

namespace halvorin {

namespace {

// Where a new pixel's centre falls between two old ones: the lower one and
// the weight of the upper one.
struct Between {
    int low = 0;
    int high = 0;
    double weight = 0;
};

Between between(int at, int newSize, int oldSize) {
    // Pixel centres lie at half positions, hence the two halves. Growing 2 pixels to 4 puts the
    // new centres at -0.25, 0.25, 0.75 and 1.25; the clamp turns the outer two into 0 and 1, so
    // the edge colours are held.
    const double centre = (at + 0.5) * oldSize / newSize - 0.5;
    const double clamped = std::clamp(centre, 0.0, static_cast<double>(oldSize - 1));
    const int low = static_cast<int>(std::floor(clamped));
    // On the last old pixel high equals low and the weight is 0, so reading high stays inside the
    // picture.
    return {low, std::min(low + 1, oldSize - 1), clamped - low};
}

// a and b are the upper pair, c and d the lower one: wx blends within each pair, wy between the
// two results, and lround rounds to the nearest value where a plain cast would cut down.
std::uint8_t mixed(double a, double b, double c, double d, double wx, double wy) {
    const double top = a + (b - a) * wx;
    const double bottom = c + (d - c) * wx;
    return static_cast<std::uint8_t>(std::lround(std::clamp(top + (bottom - top) * wy, 0.0, 255.0)));
}

}  // namespace

Image scaledSmoothly(const Image& picture, int width, int height) {
    if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0) return {};
    Image out{width, height, {}};
    out.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const Between v = between(y, height, picture.height);
        for (int x = 0; x < width; ++x) {
            const Between h = between(x, width, picture.width);
            const Rgb a = picture.at(h.low, v.low);
            const Rgb b = picture.at(h.high, v.low);
            const Rgb c = picture.at(h.low, v.high);
            const Rgb d = picture.at(h.high, v.high);
            out.pixels.push_back({mixed(a.r, b.r, c.r, d.r, h.weight, v.weight),
                                  mixed(a.g, b.g, c.g, d.g, h.weight, v.weight),
                                  mixed(a.b, b.b, c.b, d.b, h.weight, v.weight)});
        }
    }
    return out;
}

}  // namespace halvorin
