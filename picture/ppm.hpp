// Binary PPM (P6) reader: the picture format POV-Ray writes with +FP.
#pragma once

#include "picture/image.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace halvorin {

// Largest picture accepted, so that a damaged header cannot exhaust memory.
inline constexpr int kMaxPpmSide = 8192;

// The picture of a whole P6 file (comments allowed in the header, samples of
// one or two bytes, scaled to 0-255), or nothing when the bytes are not one.
std::optional<Image> decodePpm(std::span<const std::uint8_t> file);

}  // namespace halvorin
