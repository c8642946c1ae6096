// Messages that fit their row: the message's own words stay whole and the
// name or label in it is shortened in its middle, its start and its end
// kept around "...".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvorin {

// `text` itself when it has at most `room` characters; else its start,
// "..." and its end, `room` characters in all (at most `room` of the text
// when room is too small for the dots).
std::string shortenedMiddle(std::string_view text, std::size_t room);

// before + text + after, with text shortened in its middle so that the whole
// has at most `room` characters; before and after are never cut.
std::string fittedAround(std::string_view before, std::string_view text, std::string_view after, std::size_t room);

}  // namespace halvorin
