// libFuzzer target: the PCX reader on arbitrary bytes must give a picture of
// the size its header names, or an error text, and never crash.
#include "tools/pcxshow/pcx.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const halvorin::PcxResult result = halvorin::decodePcx(std::span<const std::uint8_t>(data, size));
    const halvorin::Image& image = result.image;
    const bool consistent =
        result.ok() ? image.pixels.size() ==
                          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)
                    : image.pixels.empty();
    if (!consistent) {
        std::abort();
    }
    return 0;
}
