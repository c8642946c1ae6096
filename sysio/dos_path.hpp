// DOS file names: forming a name's full path, finding that path on the host,
// and opening what was found.
#pragma once

#include "base/fatal.hpp"
#include "base/posix_file.hpp"
#include "sysio/host_errors.hpp"

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace halvorin {

// The longest full DOS path formFullPath gives: "C:\" and 126 more.
inline constexpr std::size_t kLongestFullPath = 129;

// A formed path, or the error number that refused the name (0 when none did).
struct PathResult {
    std::string path;
    int fault = 0;
};

// The full DOS path of `name`, such as "C:\DEF\ABCDEFGH.IJ". C: is the only
// drive and its current directory is the root. Forward and back slashes both
// separate parts; "." and ".." are resolved; letters become upper case; a part
// that reaches nine characters without a dot gets one before the ninth; a
// trailing dot is dropped ("A." names A). Faults: an empty name "Bad file name
// or number", another drive "Device unavailable", everything else that is
// refused "Bad file name".
PathResult formFullPath(std::string_view name);

// formFullPath for the channel layer: a refused name stops the run.
std::string fullPathOf(std::string_view name, const CallSite& where = CallSite::current());

// The host path of a full DOS path under `workingFolder`, the root of C:.
// Every part is looked up in its folder: the entry of exactly that name
// first, else the first in byte order whose name matches ignoring case. A
// last part that matches nothing keeps its DOS spelling, so a new file gets
// the upper-case name. For OpenForAppending, a file the program writes (the
// working file TEMP.POV, the target of a copy, the source of the move), the
// last part is only ever the entry of exactly its DOS spelling: a user's
// temp.pov is never taken for TEMP.POV. A missing or non-folder directory
// part gives "Path not found"; other host failures are mapped as for `action`.
PathResult findOnHost(const std::string& workingFolder, std::string_view fullPath, HostAction action);

// formFullPath of a DOS name, then findOnHost of the full path: the host path
// of the name under `workingFolder`, or the fault of the first step refusing it.
PathResult hostPathOf(const std::string& workingFolder, std::string_view dosName, HostAction action);

// No entry of the DOS name under `workingFolder` (a name that is refused, or
// that cannot be looked up, does not count as missing).
bool missingOnHost(const std::string& workingFolder, std::string_view dosName);

// A host file opened by openForReading or openForAppending: its descriptor
// and status, or no descriptor and the error number that refused it
// (`missing` when the open found no file of that name).
struct OpenedFile {
    UniqueFd fd;
    int fault = 0;
    bool missing = false;
    struct stat info {};
};

// Opens a host file for reading through openRegularFile. The open never waits
// (a FIFO without a writer does not hold it), and only a regular file is
// kept: a folder, a FIFO, a device or a socket is closed again and refused
// with "Path/File access error". Symbolic links are followed. The descriptor
// reads blocking, as any other, and closes on exec. A failed open is mapped
// as for HostAction::OpenForReading, a failed status as for Transfer.
OpenedFile openForReading(const std::string& hostPath);

// Opens a host file for reading and writing, creating it when missing unless
// `create` is false. Never through a symbolic link (a link, even to a regular
// file, is refused), and as openForReading only a regular file is kept; both
// refusals are "Path/File access error". Other failures are mapped as for
// HostAction::OpenForAppending.
OpenedFile openForAppending(const std::string& hostPath, bool create = true);

}  // namespace halvorin
