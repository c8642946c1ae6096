// A whole file read into memory, for the files the program reads at once
// (a scene to preview, a cached picture, POV-Ray's output).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace halvorin {

// All the bytes of the regular file at `path`, opened by openRegularFile;
// nullopt when it cannot be opened, is no regular file or a read fails.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// The bytes from the descriptor's offset to the end of its file; nullopt
// when a read fails.
std::optional<std::string> readToEnd(int fd);

}  // namespace halvorin
