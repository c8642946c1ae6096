// How much of a picture differs from another of the same size: the share of
// pixels with a channel that moved by at least `threshold` levels of 255.
#pragma once

#include "picture/image.hpp"

#include <cstdlib>

namespace halvorin {

inline constexpr int kVisibleChange = 8;

inline double changedShare(const Image& a, const Image& b, int threshold = kVisibleChange) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const Rgb p = a.pixels[i];
        const Rgb q = b.pixels[i];
        if (std::abs(p.r - q.r) >= threshold || std::abs(p.g - q.g) >= threshold || std::abs(p.b - q.b) >= threshold) {
            ++changed;
        }
    }
    return static_cast<double>(changed) / static_cast<double>(a.pixels.size());
}

}  // namespace halvorin
