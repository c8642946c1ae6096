// Confining a child's writes with the kernel's Landlock, the second wall
// behind the seccomp filter (base/syscall_filter.hpp): a ruleset, made by
// the program, under which the child (ChildOptions::confinement) may write,
// make, remove, rename, link and truncate nothing at all. Reads and
// execution stay as the user's own. Each right the kernel's Landlock version
// knows is taken away (truncation from version 3, device ioctls from 5),
// and, where the version has them, TCP and signals and abstract sockets
// outside the child's own domain too.
#pragma once

#include "base/posix_file.hpp"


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

// A ruleset that refuses every write to a file; none where the kernel has
// no Landlock.
WriteConfinement confineAllWrites();

}  // namespace halvorin
