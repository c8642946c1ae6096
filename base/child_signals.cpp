// The signal set-up of a child started with posix_spawn.
#include "base/child_signals.hpp"

#include <csignal>
#include <initializer_list>

namespace halvorin {

short setChildSignalDefaults(posix_spawnattr_t& attr) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    return POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
}

}  // namespace halvorin
