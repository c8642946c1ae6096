// PCX reader: turns an 8-bit paletted or 24-bit RLE picture into RGB pixels.
#pragma once

#include "picture/image.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace halvorin {

// Either a picture or, when error is not empty, why the file could not be read.
struct PcxResult {
    Image image;
    std::string error;
    bool ok() const { return error.empty(); }
};

// Largest picture accepted, so that a hostile header cannot exhaust memory.
inline constexpr int kMaxPcxSide = 16384;
inline constexpr std::size_t kMaxPcxPixels = std::size_t{1} << 24;

// Decodes a whole PCX file held in memory: version 5, RLE, either 8 bits in
// one plane with the 256-colour palette at the end, or 8 bits in 3 planes.
PcxResult decodePcx(std::span<const std::uint8_t> file);

// Reads the file at path and decodes it; a file that cannot be read gives
// an error text too.
PcxResult readPcxFile(const std::string& path);

}  // namespace halvorin
