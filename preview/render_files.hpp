// The files of one render besides POV-Ray itself: where its temporary
// folder is made, and the picture it leaves there, checked before a byte of
// it is believed.
#pragma once

#include "picture/image.hpp"

#include <optional>
#include <string>

namespace halvorin {

// The folder a render's temporary folder goes into: TMPDIR when it is an
// absolute path to a folder, /tmp otherwise (TMPDIR unset, empty, relative,
// missing or a file), so that no TMPDIR ends the run.
std::string renderFolderBase(const char* tmpdir);

// POV-Ray's picture, or the one line that says why it is not shown.
struct RenderedPicture {
    std::optional<Image> picture;
    bool missing = false;  // no file at all: POV-Ray wrote none
    std::string problem;   // otherwise, when there is no picture
};

// Reads the binary PPM at `path` as a picture of exactly width x height.
// Only a regular file (never through a link) is opened, without waiting,
// and only when its size is what its header says, for that picture: a FIFO,
// a device, a huge sparse file or a picture of another size is refused
// before it is read.
RenderedPicture readRenderedPicture(const std::string& path, int width, int height);

}  // namespace halvorin
