// --new DIR: a new working folder made as a copy of the shipped library.
#pragma once

#include <filesystem>
#include <string>

namespace halvorin {

// What making the folder came to: the exit status and the lines for
// standard output (how to go on) and standard error (why it failed).
struct NewFolderResult {
    int status = 0;
    std::string output;
    std::string error;
};

// Makes `folder` (a new name; its parent must exist) and copies every file
// and folder of `library` into it, byte for byte. An existing name is
// refused with status 2 and left as it is; a failure after the folder was
// made removes it again and gives status 1.
NewFolderResult makeWorkingFolder(const std::filesystem::path& library, const std::string& folder);

// The word quoted for a POSIX shell when it holds anything but plain
// name characters, so the "cd" line can be pasted as it is.
std::string shellWord(const std::string& word);

}  // namespace halvorin
