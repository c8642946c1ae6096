// The P6 header's four fields, then the samples.
#include "picture/ppm.hpp"

#include <cctype>

namespace halvorin {
namespace {

// Decodes a binary PPM held in memory into 8-bit RGB pixels, in two stages. readPpmHeader checks
// the magic bytes, then takes width, height and maxval from a HeaderReader, whose single position
// only moves forward, so its calls must follow the order of the fields, with endOfHeader last.
// decodePpm compares the file's length with the size the header implies before it reads a sample.
class HeaderReader {
public:
    explicit HeaderReader(std::span<const std::uint8_t> file) : file_(file) {}

    // The next decimal field, skipping blanks and # comments before it.
    std::optional<int> number() {
        skipBlanks();
        long value = 0;
        std::size_t digits = 0;
        while (at_ < file_.size() && std::isdigit(file_[at_]) != 0) {
            value = value * 10 + (file_[at_] - '0');
            // Checked after each digit, so value never passes 655359 and cannot overflow; 65535 is
            // also the largest maxval a P6 file may have.
            if (value > 65535) return std::nullopt;
            ++at_;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        return static_cast<int>(value);
    }

    // The one blank that ends the header; the position of the first sample.
    std::optional<std::size_t> endOfHeader() {
        if (at_ >= file_.size() || std::isspace(file_[at_]) == 0) return std::nullopt;
        // Exactly one blank is taken: the first sample byte may itself equal a blank, such as 10
        // or 32, and must not be skipped.
        return at_ + 1;
    }

private:
    void skipBlanks() {
        while (at_ < file_.size()) {
            if (file_[at_] == '#') {
                while (at_ < file_.size() && file_[at_] != '\n') ++at_;
            } else if (std::isspace(file_[at_]) != 0) {
                ++at_;
            } else {
                return;
            }
        }
    }

    std::span<const std::uint8_t> file_;
    std::size_t at_ = 2;
};

}  // namespace

std::size_t PpmHeader::fileSize() const {
    const std::size_t sampleBytes = maxval > 255 ? 2 : 1;
    return samplesAt + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 * sampleBytes;
}

std::optional<PpmHeader> readPpmHeader(std::span<const std::uint8_t> file) {
    if (file.size() < 2 || file[0] != 'P' || file[1] != '6') return std::nullopt;
    HeaderReader header(file);
    const auto width = header.number();
    const auto height = header.number();
    const auto maxval = header.number();
    if (!width || !height || !maxval || *width < 1 || *height < 1 || *width > kMaxPpmSide ||
        *height > kMaxPpmSide || *maxval < 1) {
        return std::nullopt;
    }
    const auto start = header.endOfHeader();
    if (!start) return std::nullopt;
    return PpmHeader{*width, *height, *maxval, *start};
}

std::optional<Image> decodePpm(std::span<const std::uint8_t> file) {
    const auto header = readPpmHeader(file);
    if (!header) return std::nullopt;
    // After this check sample() needs no bounds test of its own; bytes beyond the described size
    // are ignored.
    if (file.size() < header->fileSize()) return std::nullopt;
    const std::size_t sampleBytes = header->maxval > 255 ? 2 : 1;
    const auto maxval = static_cast<unsigned>(header->maxval);
    const std::size_t count = static_cast<std::size_t>(header->width) * static_cast<std::size_t>(header->height);
    Image image{header->width, header->height, {}};
    image.pixels.reserve(count);
    std::size_t at = header->samplesAt;
    const auto sample = [&]() {
        unsigned value = file[at++];
        if (sampleBytes == 2) value = (value << 8) | file[at++];
        // Rounds to the nearest step: with maxval 15 a sample of 7 gives (1785 + 7) / 15 = 119.
        // The largest product, 65535 * 255, still fits in 32 bits.
        return static_cast<std::uint8_t>((value * 255 + maxval / 2) / maxval);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t r = sample();
        const std::uint8_t g = sample();
        const std::uint8_t b = sample();
        image.pixels.push_back({r, g, b});
    }
    return image;
}

}  // namespace halvorin
