// The console's text when standard output is not a terminal: a stream of
// lines with CR LF ends, nothing of the cell screen, no cursor, no colours.
#pragma once

#include "console/terminal_port.hpp"

#include <string_view>

namespace halvorin {

class RedirectedOutput {
public:
    explicit RedirectedOutput(TerminalPort& terminal) : terminal_(terminal) {}

    // A text that does not fit the room left of 80 columns starts a new
    // line first, as on the screen; an empty text moves nothing.
    void printText(std::string_view text);
    void printLine(std::string_view text);
    // The text as it is, without the fit check; CR and LF each end a line.
    void writeText(std::string_view text);
    void lineEnd();
    // The bell goes to standard error, and only when a person types at a
    // terminal: the redirected output keeps the text alone.
    void bell();

private:
    TerminalPort& terminal_;
    int column_ = 0;  // columns written since the last line end
};

}  // namespace halvorin
