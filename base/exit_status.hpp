// The exit statuses of every way a run of the program ends.
#pragma once

namespace halvorin {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;  // a fatal report, a break, --new or --view that failed
inline constexpr int kExitStartup = 2;  // the run could not begin
inline constexpr int kExitUsage = 2;    // a wrong command line, or --new given a folder that exists
// A signal N that ends the run gives 128 + N, as a shell reports a process
// killed by it: the handlers end the process by the signal itself.

}  // namespace halvorin
