// DOS file names: forming a name's full path, and finding that path on the host.
#pragma once

#include "sysio/fatal.hpp"
#include "sysio/host_errors.hpp"

#include <string>
#include <string_view>

namespace halvorin {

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
// the upper-case name. A missing or non-folder directory part gives
// "Path not found"; other host failures are mapped as for `action`.
PathResult findOnHost(const std::string& workingFolder, std::string_view fullPath, HostAction action);

}  // namespace halvorin
