// Redirected standard output: the text and its line ends.
#include "console/redirected_output.hpp"

#include "console/text_screen.hpp"

#include <cstddef>
#include <string>

namespace halvorin {

void RedirectedOutput::printText(std::string_view text) {
    // More than 80 columns may have been written since the last line end:
    // then no text fits, however short. An empty text moves nothing.
    const auto room = static_cast<std::ptrdiff_t>(TextScreen::kColumns) - column_;
    if (!text.empty() && column_ != 0 && static_cast<std::ptrdiff_t>(text.size()) > room) lineEnd();
    writeText(text);
}

void RedirectedOutput::printLine(std::string_view text) {
    printText(text);
    lineEnd();
}

void RedirectedOutput::writeText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            out += "\r\n";
            column_ = 0;
        } else {
            out += c;
            ++column_;
        }
    }
    terminal_.write(out);
}

void RedirectedOutput::lineEnd() {
    terminal_.write("\r\n");
    column_ = 0;
}

void RedirectedOutput::bell() {
    if (terminal_.inputIsTerminal()) terminal_.writeError("\a");
}

}  // namespace halvorin
