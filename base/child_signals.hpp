// What a child that the program starts with posix_spawn begins with: the
// signals the program catches or ignores back at their defaults, and no
// signal blocked, whatever the program itself has at the moment.
#pragma once

#include <spawn.h>

namespace halvorin {

// Sets the default dispositions and the empty mask on an initialized attr
// and gives the flags that ask for them; more flags may be added to these
// before posix_spawnattr_setflags.
short setChildSignalDefaults(posix_spawnattr_t& attr);

}  // namespace halvorin
