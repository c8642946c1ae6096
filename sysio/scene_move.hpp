// Moving the finished scene to the name the user typed.
#pragma once

#include <string>
#include <string_view>

namespace halvorin {

// Moves the working file (a DOS name in the working folder) to target, a
// host path relative to the working folder taken exactly as typed. An
// existing file of that name is replaced in one step. Returns "" on success,
// else the reason in plain words; the working file is then left in place.
std::string moveScene(const std::string& workingFolder, std::string_view workingName, const std::string& target);

}  // namespace halvorin
