// The picture is bounded by the largest file a width x height P6 can be:
// two-byte samples after a header with room for POV-Ray's comments.
#include "preview/render_files.hpp"

#include "base/fatal.hpp"
#include "picture/ppm.hpp"
#include "sysio/whole_regular_file.hpp"

#include <sys/stat.h>

namespace halvorin {

namespace {

// Chooses where a render's temporary folder goes and turns the PPM left there into an Image, a
// missing flag or one line of explanation. The checks run in order: file kind and size cap,
// header, dimensions, exact length, then decoding. The first that fails decides the result, so
// each can rely on those before it.
constexpr std::size_t kHeaderRoom = 4096;

}  // namespace

std::string renderFolderBase(const char* tmpdir) {
    struct stat info {};
    // stat follows links, so a TMPDIR that is a link to a folder is accepted.
    if (tmpdir != nullptr && tmpdir[0] == '/' && ::stat(tmpdir, &info) == 0 && S_ISDIR(info.st_mode)) return tmpdir;
    return "/tmp";
}

RenderedPicture readRenderedPicture(const std::string& path, int width, int height) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Three samples of two bytes make 6 bytes a pixel: 320 x 192 gives 61440 pixels, so 368640 +
    // 4096 = 372736 bytes at most.
    const std::size_t largest = kHeaderRoom + pixels * 6;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    const WholeRegularFile file = readWholeRegularFile(path, largest, Links::Refuse);
    switch (file.problem) {
    case WholeRegularFile::Problem::None:
        break;
    case WholeRegularFile::Problem::NotRegular:
        return {std::nullopt, false, "POV-Ray's picture is not a regular file"};
    case WholeRegularFile::Problem::TooLarge:
        return {std::nullopt, false, "POV-Ray's picture is too large for " + size + " pixels"};
    case WholeRegularFile::Problem::Failed:
        // Absence sets the flag and leaves the text empty, so the caller can tell it from an
        // unreadable picture.
        if (file.fault == FileNotFound || file.fault == PathNotFound) return {std::nullopt, true, {}};
        return {std::nullopt, false, "Cannot read POV-Ray's picture: " + std::string(errorMessage(file.fault))};
    }
    // This only views file.bytes, so file must outlive it.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size());
    const auto header = readPpmHeader(bytes);
    if (!header) return {std::nullopt, false, "POV-Ray's picture is not a PPM picture"};
    if (header->width != width || header->height != height) {
        return {std::nullopt, false,
                "POV-Ray's picture is " + std::to_string(header->width) + " x " + std::to_string(header->height) +
                    " pixels, not " + size};
    }
    // Equality refuses both a file cut short and one with extra bytes at its end.
    if (header->fileSize() != bytes.size()) {
        return {std::nullopt, false, "POV-Ray's picture is not as long as its header says"};
    }
    auto picture = decodePpm(bytes);
    if (!picture) return {std::nullopt, false, "POV-Ray's picture is not a PPM picture"};
    return {std::move(picture), false, {}};
}

}  // namespace halvorin
