// The viewer's use of the terminal: raw mode, the key wait and the giving back.
#pragma once

#include <string_view>

namespace halvorin {

// Shows frame on standard output and, when standard input is a terminal,
// waits up to waitMs for a key in raw mode; then sends closing and gives the
// terminal back as it was found, also when SIGTERM, SIGINT or SIGHUP arrive.
void showOnTerminal(std::string_view frame, std::string_view closing, int waitMs);

}  // namespace halvorin
