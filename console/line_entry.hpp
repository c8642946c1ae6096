// Prompted line entry: a prompt, then one line typed and edited on the
// screen, turned into the result by the rules of a one-field entry.
#pragma once

#include "console/console.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// Writes the prompt at the cursor and returns the converted entry once
// Enter is pressed; an entry the rules refuse gives "Redo from start" and
// is asked for again. Ctrl-C or Ctrl-Break throws BreakRequest.
std::string promptLine(Console& console, std::string_view prompt);

// The one-field conversion: leading blanks skipped, an optional pair of
// double quotes, no comma outside quotes. Nothing when it is refused.
std::optional<std::string> convertEntry(std::string_view line);

}  // namespace halvorin
