// Binary PPM (P6) reader: the picture format POV-Ray writes with +FP.
#pragma once

#include "picture/image.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace halvorin {

// Largest picture accepted, so that a damaged header cannot exhaust memory.
inline constexpr int kMaxPpmSide = 8192;

// The four fields of a P6 header and where the samples start.
struct PpmHeader {
    int width = 0;
    int height = 0;
    int maxval = 0;
    std::size_t samplesAt = 0;
    // The size of the whole file this header describes.
    std::size_t fileSize() const;
};

// The header at the start of `file`, or nothing when it is not one (or
// names a picture larger than kMaxPpmSide); the samples are not looked at.
std::optional<PpmHeader> readPpmHeader(std::span<const std::uint8_t> file);

// The picture of a whole P6 file (comments allowed in the header, samples of
// one or two bytes, scaled to 0-255), or nothing when the bytes are not one.
std::optional<Image> decodePpm(std::span<const std::uint8_t> file);

}  // namespace halvorin
