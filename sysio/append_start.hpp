// Where text added to a file begins: the one rule of the append channels
// and of the footer's join.
#pragma once

#include "base/fatal.hpp"

#include <sys/types.h>

namespace halvorin {

// The last bytes of a file that are looked at for an end-of-text mark.
inline constexpr off_t kTailLooked = 128;

// Where text added to the open file of the given size begins: the first
// 0x1A among its last 128 bytes (the whole file when it is shorter), or its
// end; a 0x1A further back stays, with everything after it. The file is
// left as it is. A failed read stops the run.
off_t appendPosition(int fd, off_t size, const CallSite& where);

// The write position for text added to the open file, as appendPosition
// finds it, with the file cut there, so nothing that stood after the 0x1A
// is left behind what is written over it. A failed read or cut stops the
// run.
off_t appendStart(int fd, off_t size, const CallSite& where);

}  // namespace halvorin
