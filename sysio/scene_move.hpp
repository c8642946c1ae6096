// Moving the finished scene to the name the user typed.
#pragma once

#include "base/outcome.hpp"

#include "base/fatal.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// The working folder's own files, which a save never replaces: DOS names of
// files, and of folders none of whose files is replaced. They are compared
// with the target by device and inode, so every spelling of them is caught.
struct OwnFiles {
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

// Stops the run through fatalError unless the working file (a DOS name in
// the working folder) is a regular file: "File not found" when it is
// missing, "Path/File access error" when it is a folder, a symbolic link or
// anything else. Without it no name could ever be saved.
void checkWorkingFile(const std::string& workingFolder, std::string_view workingName,
                      const CallSite& where = CallSite::current());

// Moves the working file to target, a host path relative to the working
// folder (or absolute) taken exactly as typed. An existing regular file of
// that name is replaced in one step; a folder, a device, a FIFO, a socket, a
// symbolic link, the working file itself and the folder's own files are
// refused. Returns nothing on success, else the reason in plain words; the
// working file is then left in place. A working file that is not there (or
// no regular file) stops the run as checkWorkingFile does.
[[nodiscard]] Reason moveScene(const std::string& workingFolder, std::string_view workingName,
                               const std::string& target, const OwnFiles& own, const CallSite& where = CallSite::current());

}  // namespace halvorin
