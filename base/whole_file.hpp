// A whole file read into memory, for the files the program reads at once
// (a scene to preview, a cached picture, POV-Ray's output).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace halvorin {

// All the bytes of the file; nullopt when it cannot be opened or a read fails.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace halvorin
