// libFuzzer target: the line editor driven by arbitrary keys, and the
// one-field conversion of arbitrary lines. The cursor stays within a line of
// at most LineEditor::kMaxLength typed characters; what the editor reports as changed covers
// every change; a bell changes nothing; an accepted group lands as inserting
// or overwriting says; a converted entry obeys the one-field rules.
//
// Input: a series of steps. A byte other than 0 is that character key. A 0
// takes the next byte s: below 200 it is the extended key with scan code s,
// otherwise (s - 200) % 17 following bytes are one group of typed characters
// (the bytes that are not typed characters are dropped from it). The whole
// input is also converted as an entry line.
#include "console/line_editor.hpp"
#include "console/line_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using halvorin::LineEditor;

void check(bool ok) {
    if (!ok) std::abort();
}

struct Before {
    std::string line;
    std::size_t cursor;
    bool insert;
};

void checkState(LineEditor& editor, const Before& before, LineEditor::Outcome outcome) {
    const std::string& line = editor.line();
    check(editor.cursor() <= line.size());
    check(line.size() <= LineEditor::kMaxLength);
    for (const char c : line) check(halvorin::isTypedCharacter(static_cast<std::uint8_t>(c)));
    if (outcome == LineEditor::Outcome::Bell) {
        check(line == before.line);
        check(editor.cursor() == before.cursor);
    }
    // Everything before the first reported change is what was drawn.
    check(editor.drawnLength() == before.line.size());
    const std::size_t first = editor.takeFirstChange();
    if (first == std::string::npos) {
        check(line == before.line);
    } else {
        check(first <= line.size() && first <= before.line.size());
        check(line.compare(0, first, before.line, 0, first) == 0);
    }
    editor.markDrawn();
}

void typeGroup(LineEditor& editor, const std::string& group) {
    const Before before{editor.line(), editor.cursor(), editor.insertMode()};
    const auto outcome = editor.typeGroup(group);
    std::string expected = before.line;
    if (before.insert) {
        expected.insert(before.cursor, group);
    } else {
        expected.replace(before.cursor, group.size(), group);
    }
    if (expected.size() > LineEditor::kMaxLength) {
        check(outcome == LineEditor::Outcome::Bell);
    } else {
        check(outcome == LineEditor::Outcome::Continue);
        check(editor.line() == expected);
        check(editor.cursor() == before.cursor + group.size());
    }
    check(editor.insertMode() == before.insert);
    checkState(editor, before, outcome);
}

void applyKey(LineEditor& editor, const halvorin::KeyCode& key) {
    const Before before{editor.line(), editor.cursor(), editor.insertMode()};
    checkState(editor, before, editor.applyKey(key));
}

void checkConversion(std::string_view line) {
    const auto result = halvorin::convertEntry(line);
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        check(result && result->empty());
        return;
    }
    if (line[start] == '"') {
        const std::size_t close = line.find('"', start + 1);
        const std::size_t end = close == std::string_view::npos ? line.size() : close;
        const bool tailBlank = close == std::string_view::npos ||
                               line.find_first_not_of(' ', close + 1) == std::string_view::npos;
        check(result.has_value() == tailBlank);
        if (result) check(*result == line.substr(start + 1, end - start - 1));
        return;
    }
    const std::size_t last = line.find_last_not_of(' ');
    const std::string_view text = line.substr(start, last - start + 1);
    check(result.has_value() == (text.find(',') == std::string_view::npos));
    if (result) check(*result == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LineEditor editor;
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t b = data[i++];
        if (b != 0) {
            applyKey(editor, halvorin::characterKey(b));
            continue;
        }
        if (i == size) break;
        const std::uint8_t s = data[i++];
        if (s < 200) {
            applyKey(editor, halvorin::extendedKey(s));
            continue;
        }
        std::string group;
        for (std::size_t n = static_cast<std::size_t>(s - 200) % 17; n > 0 && i < size; --n, ++i) {
            if (halvorin::isTypedCharacter(data[i])) group += static_cast<char>(data[i]);
        }
        if (!group.empty()) typeGroup(editor, group);
    }
    checkConversion(editor.line());
    checkConversion(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
