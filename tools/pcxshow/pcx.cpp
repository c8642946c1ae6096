// PCX reader: header checks, the RLE byte stream and the conversion to RGB.
#include "tools/pcxshow/pcx.hpp"

#include "base/posix_file.hpp"

#include <array>
#include <cerrno>
#include <cstring>

namespace halvorin {
namespace {

// Pixel data is taken to start right after these 128 bytes. decodePcx refuses anything shorter
// before parseHeader runs, which indexes as far as byte 67.
constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kPaletteBlockSize = 1 + 256 * 3;  // marker 0x0C, then RGB triples
constexpr std::uint8_t kPcxMagic = 0x0A;
constexpr std::uint8_t kPaletteMarker = 0x0C;
// 256 << 20 is 268435456 bytes. Only readPcxFile applies this limit; decodePcx takes a buffer of
// whatever size it is given.
constexpr std::size_t kMaxFileSize = std::size_t{256} << 20;

struct Header {
    int version = 0;
    int encoding = 0;
    int bitsPerPixel = 0;
    int planes = 0;
    int xMin = 0;
    int yMin = 0;
    int xMax = 0;
    int yMax = 0;
    int bytesPerLine = 0;

    // Both edges of the window belong to the picture, hence the + 1: xMin 0 and xMax 319 give 320
    // columns. Until headerProblem has accepted the header, width and height can be zero or
    // negative.
    int width() const { return xMax - xMin + 1; }
    int height() const { return yMax - yMin + 1; }
    bool paletted() const { return planes == 1; }
};

PcxResult failure(std::string text) { return {Image{}, std::move(text)}; }

// Low byte first: 0x40 followed by 0x01 gives 64 + 256 = 320. The caller must make sure that at +
// 1 is still inside bytes.
int word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8);
}

Header parseHeader(std::span<const std::uint8_t> bytes) {
    Header h;
    h.version = bytes[1];
    h.encoding = bytes[2];
    h.bitsPerPixel = bytes[3];
    h.xMin = word(bytes, 4);
    h.yMin = word(bytes, 6);
    h.xMax = word(bytes, 8);
    h.yMax = word(bytes, 10);
    h.planes = bytes[65];
    h.bytesPerLine = word(bytes, 66);
    return h;
}

// Empty when the header describes a picture this reader can decode.
std::string headerProblem(const Header& h) {
    if (h.version != 5) {
        return "unsupported PCX version " + std::to_string(h.version);
    }
    if (h.encoding != 1) {
        return "unsupported encoding " + std::to_string(h.encoding);
    }
    if (h.bitsPerPixel != 8 || (h.planes != 1 && h.planes != 3)) {
        return "unsupported colour format: " + std::to_string(h.bitsPerPixel) +
               " bits per pixel in " + std::to_string(h.planes) + " planes";
    }
    // Has to come before the pixel count below, where a negative side cast to size_t would turn
    // into a huge number. Past this test both sides are at least 1.
    if (h.xMax < h.xMin || h.yMax < h.yMin) {
        return "bad picture window";
    }
    const auto pixels = static_cast<std::size_t>(h.width()) * static_cast<std::size_t>(h.height());
    // The sides are limited as well as the product: 20000x1 has few pixels but is refused, while
    // 16384x1024 is exactly 1 << 24 pixels and passes.
    if (h.width() > kMaxPcxSide || h.height() > kMaxPcxSide || pixels > kMaxPcxPixels) {
        return "picture too large: " + std::to_string(h.width()) + "x" + std::to_string(h.height());
    }
    // Lines may be longer than the picture is wide, and convertRow skips the padding. Shorter ones
    // would let its index run into the next plane or past the end of the row.
    if (h.bytesPerLine < h.width()) {
        return "bytes per line smaller than the picture width";
    }
    return {};
}

// The RLE stream: a byte of 0xC0 or more repeats the next byte (its low six
// bits) times; any other byte stands for itself. Runs may cross scanlines.
class RleStream {
public:
    // Only a view is kept, so the bytes must outlive the stream.
    explicit RleStream(std::span<const std::uint8_t> data) : data_(data) {}

    // False when the data ends before the buffer is full.
    bool fill(std::span<std::uint8_t> out) {
        // A run left unfinished when out is full stays in runLeft_ and runValue_, and the next
        // call goes on with it. One stream therefore has to serve all rows of a picture, from top
        // to bottom.
        for (std::uint8_t& byte : out) {
            if (!next(byte)) {
                return false;
            }
        }
        return true;
    }

private:
    bool next(std::uint8_t& out) {
        // A loop and not a single test, because 0xC0 has a count of zero: its value byte is
        // consumed, nothing is produced and the next code must be read.
        while (runLeft_ == 0) {
            if (pos_ >= data_.size()) {
                return false;
            }
            const std::uint8_t code = data_[pos_++];
            if (code < 0xC0) {
                out = code;
                return true;
            }
            if (pos_ >= data_.size()) {
                return false;
            }
            // The pair 0xC5 0x20 gives 0xC5 & 0x3F = 5, so 0x20 comes out five times. A pixel byte
            // of 0xC0 or more needs a run even when it stands alone, as in 0xC1 0xF0.
            runLeft_ = code & 0x3F;
            runValue_ = data_[pos_++];
        }
        --runLeft_;
        out = runValue_;
        return true;
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    int runLeft_ = 0;
    std::uint8_t runValue_ = 0;
};

// Two bytes of RLE yield at most 63 bytes, so a short file is caught before
// a big picture is allocated.
bool mayHold(std::size_t dataBytes, std::size_t streamBytes) {
    // An upper bound, so passing it does not prove the data complete; fill still finds a stream
    // that ends early. 100 data bytes allow 3150 stream bytes.
    return dataBytes * 63 / 2 >= streamBytes;
}

// A row holds its planes one after another, each bytesPerLine long. With 4 bytes per line and 3
// planes, pixel 2 takes red from byte 2, green from 6 and blue from 10. The palette is read only
// for one plane and must then have 768 bytes, as index 255 reaches entries 765 to 767.
void convertRow(const Header& h, std::span<const std::uint8_t> row,
                std::span<const std::uint8_t> palette, std::span<Rgb> out) {
    const auto line = static_cast<std::size_t>(h.bytesPerLine);
    for (std::size_t x = 0; x < static_cast<std::size_t>(h.width()); ++x) {
        if (h.paletted()) {
            const std::size_t entry = std::size_t{row[x]} * 3;
            out[x] = {palette[entry], palette[entry + 1], palette[entry + 2]};
        } else {
            out[x] = {row[x], row[line + x], row[2 * line + x]};
        }
    }
}

// The picture from a stream that the header has been checked against.
PcxResult decodePixels(const Header& h, std::span<const std::uint8_t> data,
                       std::span<const std::uint8_t> palette) {
    // Counts the padding of every plane too, since the stream encodes it like pixels and it must
    // be consumed to keep the rows aligned.
    const auto rowBytes = static_cast<std::size_t>(h.bytesPerLine) * static_cast<std::size_t>(h.planes);
    const auto width = static_cast<std::size_t>(h.width());
    const auto height = static_cast<std::size_t>(h.height());
    if (!mayHold(data.size(), rowBytes * height)) {
        return failure("truncated image data");
    }
    Image image{h.width(), h.height(), std::vector<Rgb>(width * height)};
    std::vector<std::uint8_t> row(rowBytes);
    RleStream stream(data);
    for (std::size_t y = 0; y < height; ++y) {
        if (!stream.fill(row)) {
            return failure("truncated image data");
        }
        convertRow(h, row, palette, std::span(image.pixels).subspan(y * width, width));
    }
    return {std::move(image), {}};
}

}  // namespace

PcxResult decodePcx(std::span<const std::uint8_t> file) {
    if (file.empty()) {
        return failure("empty file");
    }
    // Tested before the length, so a short file of another kind is called not a PCX file rather
    // than a truncated one.
    if (file[0] != kPcxMagic) {
        return failure("not a PCX file");
    }
    if (file.size() < kHeaderSize) {
        return failure("truncated header");
    }
    const Header h = parseHeader(file);
    if (std::string problem = headerProblem(h); !problem.empty()) {
        return failure(std::move(problem));
    }
    if (!h.paletted()) {
        return decodePixels(h, file.subspan(kHeaderSize), {});
    }
    // The size test must stay first: for a smaller file the subtraction in the index would wrap
    // around. The least size that passes is 128 + 769 = 897 bytes.
    const bool paletteAtEnd = file.size() >= kHeaderSize + kPaletteBlockSize &&
                              file[file.size() - kPaletteBlockSize] == kPaletteMarker;
    if (!paletteAtEnd) {
        // Name the first fault: a cut file has lost its image data as well.
        static constexpr std::array<std::uint8_t, 768> blackPalette{};
        const PcxResult unpaletted = decodePixels(h, file.subspan(kHeaderSize), blackPalette);
        return failure(unpaletted.ok() ? "missing 256-colour palette" : unpaletted.error);
    }
    // Index of the marker byte. In a file of 1000 bytes it is 231: the stream is bytes 128 to 230
    // and the palette bytes 232 to 999.
    const std::size_t dataEnd = file.size() - kPaletteBlockSize;
    return decodePixels(h, file.subspan(kHeaderSize, dataEnd - kHeaderSize), file.subspan(dataEnd + 1));
}

PcxResult readPcxFile(const std::string& path) {
    const RegularFile in = openRegularFile(path);
    // A folder, a FIFO or a device is named as reading it would name it.
    if (in.refusal == RegularFile::Refusal::NotRegular) {
        return failure(std::strerror(S_ISDIR(in.info.st_mode) ? EISDIR : EINVAL));
    }
    if (!in.fd.valid()) return failure(std::strerror(in.error));
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, kFileBlockSize> chunk;
    for (;;) {
        const ssize_t got = readSome(in.fd.get(), chunk.data(), chunk.size());
        if (got < 0) return failure(std::strerror(errno));
        if (got == 0) break;
        // Tested before the append and against the bytes really read, so the limit also holds for
        // a file that grows meanwhile. A file of exactly kMaxFileSize is accepted.
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxFileSize) {
            return failure("file too large");
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return decodePcx(bytes);
}

}  // namespace halvorin
