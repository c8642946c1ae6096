// Confining a child's writes with the kernel's Landlock: a ruleset, made by
// the program, under which the child (ChildOptions::confinement) may write,
// make, remove, rename, link and truncate only beneath one folder. Reads and
// execution stay as the user's own. Each right the kernel's Landlock version
// knows is taken away (truncation from version 3, device ioctls from 5),
// and, where the version has them, TCP and signals and abstract sockets
// outside the child's own domain too.
#pragma once

#include "base/posix_file.hpp"

#include <string>

namespace halvorin {

// The environment switch that makes the program behave as on a kernel
// without Landlock, for the tests of what it does then.
inline constexpr const char* kNoLandlockVariable = "HALVORIN_NO_LANDLOCK";

// The Landlock version the kernel offers, 0 when it has none (too old, or
// turned off at boot) or kNoLandlockVariable is set to anything but empty.
int landlockVersion();

struct WriteConfinement {
    UniqueFd ruleset;  // invalid when the kernel cannot confine
    int version = 0;
    Errno error = 0;   // why there is no ruleset
};

// A ruleset that lets writes happen only beneath folder.
WriteConfinement confineWritesTo(const std::string& folder);

}  // namespace halvorin
