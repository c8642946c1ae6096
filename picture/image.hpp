// Pictures as plain RGB pixels, the form every reader hands on and every
// drawing takes.
#pragma once

#include <cstdint>
#include <vector>

namespace halvorin {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// Pixels row by row, top row first; pixels.size() == width * height.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Rgb at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

}  // namespace halvorin
