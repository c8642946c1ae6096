// The shapes of what can go wrong, one for each kind of outcome.
//
// 1. What stops the run: fatalError(number, where) in fatal.hpp. It throws
//    FatalError; the run ends with the one-line report, and nothing is
//    returned. A routine that works out such a number for its caller to
//    raise or to pass over (closing a channel at the end of the run) returns
//    the number itself, 0 for none; PathResult and OpenedFile (dos_path.hpp)
//    carry such a number beside the path or descriptor they give.
// 2. What may fail while the run goes on, a host call whose failure the
//    caller maps, reports or passes over: the function returns an Errno, 0
//    when it worked, else the errno of the first failure. Such functions are
//    [[nodiscard]]; a caller that passes a failure over says why and casts
//    the result to void.
// 3. A reason shown to the user, who can then do something else (a refused
//    save): a Reason, nothing when all is well, else the words that explain
//    the refusal.
#pragma once

#include <optional>
#include <string>

namespace halvorin {

using Errno = int;
using Reason = std::optional<std::string>;

}  // namespace halvorin
