// The terminal's questions and their answers, read among the keys.
#include "console/terminal_questions.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorin {

namespace {

constexpr std::string_view kCursorQuestion = "\x1b[6n";
// The text area and one cell in pixels, then the device attributes, which
// every terminal answers, last: their answer ends the wait.
constexpr std::string_view kPixelQuestions = "\x1b[14t\x1b[16t\x1b[c";
// Then, of a terminal of class VT220 or later, kitty's graphics query (a
// 1x1 picture that is only checked, never kept), the colour questions and
// the attributes again. tmux and screen, which answer as a VT100, take an
// APC for a new window title and may show a control string's text: they
// are never sent either.
constexpr std::string_view kKittyQuestion = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
// A 24-bit foreground set between saving and restoring the cursor (and
// with it the colours), and read back with DECRQSS; then XTGETTCAP for the
// capabilities RGB and Tc, in hexadecimal.
constexpr std::string_view kColourQuestions =
    "\x1b" "7\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b" "8\x1bP+q524742;5463\x1b\\";
constexpr std::string_view kAttributesQuestion = "\x1b[c";
constexpr int kVt220Class = 62;

// The numbers of a selection of graphic rendition, whatever separates them.
std::vector<int> numbersOf(std::string_view text) {
    std::vector<int> numbers;
    int value = -1;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            value = std::min((value < 0 ? 0 : value * 10) + (c - '0'), 9999);
        } else if (value >= 0) {
            numbers.push_back(value);
            value = -1;
        }
    }
    if (value >= 0) numbers.push_back(value);
    return numbers;
}

bool holds(const std::vector<int>& numbers, std::initializer_list<int> run) {
    return std::search(numbers.begin(), numbers.end(), run.begin(), run.end()) != numbers.end();
}

}  // namespace

bool reportsTrueColour(std::string_view text) {
    if (text.starts_with("1$r") && text.ends_with('m')) {
        // 38;2;1;2;3, 38:2:1:2:3 or, with an empty colour space, 38:2::1:2:3.
        const std::vector<int> numbers = numbersOf(text.substr(3));
        return holds(numbers, {38, 2, 1, 2, 3}) || holds(numbers, {38, 2, 0, 1, 2, 3});
    }
    if (text.starts_with("1+r")) {
        const std::string_view named = text.substr(3);
        for (const std::string_view name : {std::string_view("524742"), std::string_view("5463")}) {
            if (named.starts_with(name) && (named.size() == name.size() || named[name.size()] == '=')) return true;
        }
    }
    return false;
}

TerminalQuestions::TerminalQuestions(TerminalPort& terminal, KeyDecoder& decoder, std::deque<KeyEvent>& held,
                                     std::function<void()> feedInput)
    : terminal_(terminal), decoder_(decoder), held_(held), feedInput_(std::move(feedInput)) {}

void TerminalQuestions::read(const std::int64_t& roundEnd, std::int64_t deadline,
                             const std::function<bool(const KeyEvent&)>& take, const std::function<bool()>& done) {
    decoder_.awaitAnswers(true);
    for (;;) {
        feedInput_();
        while (const auto event = decoder_.next(terminal_.nowMs())) {
            if (!take(*event)) held_.push_back(*event);
        }
        if (done() || terminal_.inputEnded()) break;
        const std::int64_t end = decoder_.answerBegun() ? std::max(roundEnd, deadline) : roundEnd;
        const std::int64_t left = end - terminal_.nowMs();
        if (left <= 0) break;
        terminal_.waitForInput(static_cast<int>(left));
    }
    // A sequence still pending ends by silence from here on, as any.
    decoder_.awaitAnswers(false);
}

std::optional<std::pair<int, int>> TerminalQuestions::cursorPosition() {
    terminal_.write(kCursorQuestion);
    decoder_.expectCursorReport();
    const std::int64_t until = terminal_.nowMs() + kAnswerDeadlineMs;
    std::optional<std::pair<int, int>> place;
    
    read(
        until, until,
        [&](const KeyEvent& event) {
            if (event.kind != KeyEvent::Kind::CursorReport) return false;
            place = std::pair{event.row, event.column};
            return true;
        },
        [&] { return place.has_value(); });
    if (!place) decoder_.cancelCursorReport();
    return place;
}

TerminalPixels TerminalQuestions::pictures(int maxMs) {
    TerminalPixels told;
    const auto size = terminal_.size();
    int areaWidth = 0;
    int areaHeight = 0;
    int cellWidth = 0;
    int cellHeight = 0;
    terminal_.write(kPixelQuestions);
    const std::int64_t asked = terminal_.nowMs();
    std::int64_t roundEnd = asked + maxMs;
    int answers = 0;  // device attributes answered so far
    int awaited = 1;  // device attributes asked for
    const auto take = [&](const KeyEvent& event) {
        switch (event.kind) {
        case KeyEvent::Kind::DeviceAttributes:
            told.sixel = told.sixel || event.sixel;
            if (++answers == 1 && event.report >= kVt220Class) {
                decoder_.expectControlStrings();
                terminal_.write(std::string(told.kitty ? "" : kKittyQuestion) + std::string(kColourQuestions) +
                                std::string(kAttributesQuestion));
                awaited = 2;
                // The second round gets the time of the first, however
                // late the first answer came.
                roundEnd = terminal_.nowMs() + maxMs;
            }
            return true;
        case KeyEvent::Kind::GraphicsReply:
            told.kitty = true;
            return true;
        case KeyEvent::Kind::ControlString:
            told.trueColour = told.trueColour || reportsTrueColour(event.text);
            return true;
        case KeyEvent::Kind::WindowPixels:
            if (event.report == 6) {
                cellHeight = event.row;
                cellWidth = event.column;
            } else {
                areaHeight = event.row;
                areaWidth = event.column;
            }
            return true;
        default:
            return false;
        }
    };
    read(roundEnd, asked + kAnswerDeadlineMs, take, [&] { return answers >= awaited; });

    // The kernel's own size wins; a cell the terminal reports comes next,
    // then its text area shared among its cells. A size outside the sane
    // range is passed over.
    std::vector<CellPixels> candidates;
    if (size) {
        if (const auto cell = cellPixelsOf(*size)) candidates.push_back(*cell);
    }
    if (cellWidth > 0 && cellHeight > 0) candidates.push_back({cellWidth, cellHeight});
    if (size) {
        if (const auto cell = cellPixelsOf({size->rows, size->columns, areaWidth, areaHeight})) {
            candidates.push_back(*cell);
        }
    }
    for (const CellPixels& cell : candidates) {
        if (!saneCell(cell)) continue;
        told.cellWidth = cell.width;
        told.cellHeight = cell.height;
        return told;
    }
    told.cellRefused = !candidates.empty();
    return told;
}

}  // namespace halvorin
