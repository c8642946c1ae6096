// Tests of the line editor's keys, typed characters, the 255-character
// limit and groups, and of the one-field conversion of a finished entry.
#include "console/line_editor.hpp"
#include "console/line_entry.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {
namespace {

using Outcome = LineEditor::Outcome;
using Script = std::vector<KeyCode>;

// Masking keeps the low five bits, so a letter gives its control code: 'C' is 0x43 and becomes 3.
KeyCode ctrl(char letter) { return characterKey(static_cast<std::uint8_t>(letter & 0x1F)); }
KeyCode ext(std::uint8_t s) { return extendedKey(s); }

// These constants mix two kinds of key: Enter, Backspace, Tab and Esc are characters 13, 8, 9 and
// 27, the rest are extended keys known by a scan code.
const KeyCode Enter = characterKey(13), Backspace = characterKey(8), Tab = characterKey(9),
              Esc = characterKey(27), Home = ext(scan::Home), End = ext(scan::End),
              Left = ext(scan::Left), Right = ext(scan::Right), Up = ext(scan::Up),
              Down = ext(scan::Down), Del = ext(scan::Del), Ins = ext(scan::Ins),
              CtrlLeft = ext(scan::CtrlLeft), CtrlRight = ext(scan::CtrlRight),
              CtrlEnd = ext(scan::CtrlEnd), CtrlHome = ext(scan::CtrlHome);

// Each byte of the text as one typed key.
Script chars(std::string_view text) {
    Script s;
    // The cast maps bytes from 0x80 up to 128..255 even where char is signed, so "\xff" is typed
    // as key 255.
    for (const char c : text) s.push_back(characterKey(static_cast<std::uint8_t>(c)));
    return s;
}

// Taking the left script by value lets a case be chained without changing the original. The
// leftmost operand has to be a Script for these overloads to apply, hence Script{Home} +
// chars("x") where a case begins with a key.
Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Appends a single key, so chars("ab") + Home + Enter is a script of four keys.
Script operator+(Script a, const KeyCode& k) {
    a.push_back(k);
    return a;
}

// The keys in a readable form, for failure messages.
std::string describe(const Script& script) {
    std::string out;
    for (const KeyCode& k : script) {
        // Sixteen bytes are enough: the longest form, such as <0,255>, takes seven characters and
        // the closing zero.
        char buf[16];
        if (isExtended(k)) {
            std::snprintf(buf, sizeof buf, "<0,%d>", int{scanCode(k)});
        } else if (k.size() == 1 && static_cast<unsigned char>(k[0]) >= 32 &&
                   static_cast<unsigned char>(k[0]) < 127) {
            std::snprintf(buf, sizeof buf, "%c", k[0]);
        } else if (k.size() == 1) {
            // Without the cast a byte such as 0xFF could print as a negative number where char is
            // signed.
            std::snprintf(buf, sizeof buf, "<%d>", static_cast<unsigned char>(k[0]));
        } else {
            std::snprintf(buf, sizeof buf, "<?>");
        }
        out += buf;
    }
    return out;
}

// What the tests can observe after a script. It is filled by position, so the order of the members
// matters to the tables below.
struct Result {
    std::string line;
    std::size_t cursor;
    bool insert;
    // Outcome of the last key alone; a bell rung by an earlier key of the script is not recorded
    // here.
    Outcome last;

    bool operator==(const Result&) const = default;
};

// Googletest prints a failed comparison through this operator. The quotes and the length make
// trailing blanks visible.
std::ostream& operator<<(std::ostream& os, const Result& r) {
    return os << "line \"" << r.line << "\" (" << r.line.size() << ") cursor " << r.cursor
              << (r.insert ? " insert" : " overwrite") << " outcome " << static_cast<int>(r.last);
}

// Works on the caller's editor, so a test can prepare the line first and question the editor
// afterwards. Keys after an Enter or a Break would still be applied, since the loop does not look
// at the outcome.
Result run(LineEditor& editor, const Script& script) {
    // This is the outcome reported for an empty script.
    Outcome last = Outcome::Continue;
    for (const KeyCode& k : script) last = editor.applyKey(k);
    return {editor.line(), editor.cursor(), editor.insertMode(), last};
}

// Starts from a new editor, which the tables take to be an empty line, cursor 0 and overwrite
// mode.
Result run(const Script& script) {
    LineEditor editor;
    return run(editor, script);
}

struct KeyCase {
    Script keys;
    Result expected;
};

// Short names keep the tables readable; On and Off are the state of insert mode, so Off means
// overwriting.
constexpr bool On = true, Off = false;
constexpr Outcome Go = Outcome::Continue, Bell = Outcome::Bell;

TEST(LineEditor, KeysChangeLineCursorAndMode) {
    // The gaps hold a comma with a blank and then two blanks, so a word move has to pass a run of
    // separators. The text is 15 long, which is where the third Ctrl-Right ends.
    const std::string words = "one, two  three";  // words start at 0, 5 and 10
    // Ins comes after the cursor keys in these scripts because moving switches insert mode off
    // again. In "ab_cd" Ctrl-Left stops at 3, so an underscore separates words, and so does byte
    // 0x82. That literal is split in two because the hex escape would otherwise swallow the digits
    // 12. Tab at index 2 of "abcdefghij" overwrites c to h with six blanks and leaves ij; in
    // insert mode at index 1 of "abcd" it puts seven blanks before bcd.
    const KeyCase cases[] = {
        {chars("ab") + Home + Enter, {"ab", 0, Off, Outcome::Enter}},
        {chars("ab") + ctrl('C'), {"ab", 2, Off, Outcome::Break}},
        // Backspace
        {chars("abc") + Backspace, {"ab", 2, Off, Go}},
        {chars("abc") + Left + Backspace, {"ac", 1, Off, Go}},
        {chars("abc") + Home + Backspace, {"bc", 0, Off, Go}},
        {Script{Backspace}, {"", 0, Off, Go}},
        {chars("abc") + Left + Ins + Backspace, {"ac", 1, On, Go}},
        // Del
        {chars("abc") + Home + Del, {"bc", 0, Off, Go}},
        {chars("abc") + Del, {"abc", 3, Off, Go}},
        {chars("abc") + Home + Ins + Del, {"bc", 0, On, Go}},
        // Left, Right, Home, End
        {chars("abc") + Left, {"abc", 2, Off, Go}},
        {chars("abc") + Home + Left, {"abc", 0, Off, Go}},
        {chars("abc") + Home + Right, {"abc", 1, Off, Go}},
        {chars("abc") + Right, {"abc ", 4, Off, Go}},
        {Script{Right, Right}, {"  ", 2, Off, Go}},
        {chars("ab") + Ins + Right, {"ab ", 3, Off, Go}},
        {chars("abc") + Home + End, {"abc", 3, Off, Go}},
        // Ctrl-Left: skip separators leftwards, then the word
        {chars(words) + CtrlLeft, {words, 10, Off, Go}},
        {chars(words) + Left + Left + CtrlLeft, {words, 10, Off, Go}},
        {chars(words) + CtrlLeft + CtrlLeft, {words, 5, Off, Go}},
        {chars(words) + CtrlLeft + CtrlLeft + CtrlLeft + CtrlLeft, {words, 0, Off, Go}},
        {chars(",, ab") + Home + Right + Right + CtrlLeft, {",, ab", 0, Off, Go}},
        {chars("ab  ") + CtrlLeft, {"ab  ", 0, Off, Go}},
        {chars("ab_cd") + CtrlLeft, {"ab_cd", 3, Off, Go}},
        {chars("a1\x82" "12") + CtrlLeft, {"a1\x82" "12", 3, Off, Go}},
        // Ctrl-Right: skip the word under the cursor, then separators
        {chars(words) + Home + CtrlRight, {words, 5, Off, Go}},
        {chars(words) + Home + CtrlRight + CtrlRight, {words, 10, Off, Go}},
        {chars(words) + Home + CtrlRight + CtrlRight + CtrlRight, {words, 15, Off, Go}},
        {chars(words) + Home + Right + Right + Right + CtrlRight, {words, 5, Off, Go}},
        {chars("ab  ") + Home + CtrlRight, {"ab  ", 4, Off, Go}},
        {chars("9Z0,x") + Home + CtrlRight, {"9Z0,x", 4, Off, Go}},
        // Ctrl-End, Esc
        {chars("abcdef") + Home + Right + Right + CtrlEnd, {"ab", 2, Off, Go}},
        {chars("abc") + Ins + CtrlEnd, {"abc", 3, Off, Go}},
        {chars("abc") + Left + Ins + Esc, {"", 0, Off, Go}},
        {chars("abc") + Esc + chars("x"), {"x", 1, Off, Go}},
        // Ins, and typing in either mode
        {Script{Ins}, {"", 0, On, Go}},
        {Script{Ins, Ins}, {"", 0, Off, Go}},
        {chars("abcd") + Home + Ins + chars("XY"), {"XYabcd", 2, On, Go}},
        {chars("abcd") + Home + chars("XY"), {"XYcd", 2, Off, Go}},
        {chars("abcd") + Home + Right + Right + Right + chars("XYZ"), {"abcXYZ", 6, Off, Go}},
        // Tab: blanks up to the next multiple of 8 from the entry start
        {Script{Tab}, {std::string(8, ' '), 8, Off, Go}},
        {chars("abc") + Tab, {"abc     ", 8, Off, Go}},
        {chars("abcdefgh") + Tab, {"abcdefgh        ", 16, Off, Go}},
        {chars("abcdefghij") + Home + Right + Right + Tab, {"ab      ij", 8, Off, Go}},
        {chars("abcd") + Home + Right + Ins + Tab, {"a       bcd", 8, On, Go}},
        // keys that do nothing
        {chars("abc") + Ins + ctrl('J'), {"abc", 3, Off, Go}},
        {chars("abc") + Ins + ctrl('T'), {"abc", 3, On, Go}},
        {chars("abc") + Left + Ins + ext(scan::F1), {"abc", 2, On, Go}},
        {chars("abc") + Left + Ins + ext(scan::F12), {"abc", 2, On, Go}},
        // the control characters that are typed, and bytes from 32 to 255
        {chars("\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a"),
         {"\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a", 11, Off, Go}},
        {chars(" \x7f\x80\xff"), {" \x7f\x80\xff", 4, Off, Go}},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(run(c.keys), c.expected) << "keys: " << describe(c.keys);
    }
}

// The control character that stands for a key acts exactly like it, from
// any state.
TEST(LineEditor, ControlCharactersActLikeTheirKeys) {
    // The mask in ctrl also serves punctuation: backslash, ], ^ and _ give the codes 28, 29, 30
    // and 31.
    const std::pair<KeyCode, KeyCode> pairs[] = {
        {Left, ctrl(']')},     {Right, ctrl('\\')},   {Home, ctrl('K')},   {End, ctrl('N')},
        {CtrlLeft, ctrl('B')}, {CtrlRight, ctrl('F')}, {CtrlEnd, ctrl('E')}, {Esc, ctrl('U')},
        {Ins, ctrl('R')},      {Up, ctrl('^')},        {Down, ctrl('_')},   {CtrlHome, ctrl('L')},
    };
    // The states are an empty line, the cursor at the end in overwrite mode, and two with insert
    // mode on: on the blank at index 2 and at the word start at index 3.
    const Script states[] = {
        {},
        chars("ab cd"),
        chars("ab cd") + Home + Right + Right + Ins,
        chars("ab cd") + CtrlLeft + Ins,
    };
    for (const auto& [key, control] : pairs) {
        for (const Script& state : states) {
            // Both sides run on new editors and are compared with each other, so this shows that
            // the two keys agree, not what they do; the key table above holds the expected
            // results.
            EXPECT_EQ(run(state + control), run(state + key))
                << "keys: " << describe(state) << " then " << describe({control}) << " against "
                << describe({key});
        }
    }
}

TEST(LineEditor, InsertModeAfterEachKey) {
    // Every case starts with insert mode on, so Off means that the key switched it off. Ins is
    // among these because it toggles.
    const std::pair<KeyCode, bool> cases[] = {
        {Left, Off},   {Right, Off},     {Home, Off},           {End, Off},
        {CtrlLeft, Off}, {CtrlRight, Off}, {CtrlEnd, Off},       {Esc, Off},
        {ctrl('J'), Off}, {Ins, Off},      {Backspace, On},       {Del, On},
        {Tab, On},     {ctrl('T'), On},  {characterKey('q'), On}, {Up, On},
        {ext(scan::F10), On},
    };
    // The cursor ends at index 2 of "ab cd", with text on both sides for the moving and deleting
    // keys to work on.
    const Script start = chars("ab cd") + Home + Right + Right + Ins;
    for (const auto& [key, insert] : cases) {
        EXPECT_EQ(run(start + key).insert, insert) << "keys: " << describe(start + key);
    }
}

// Only the bell: line, cursor and insert mode stay as they were.
TEST(LineEditor, BellKeys) {
    // Each entry is a script of one key, so the outcome that run reports after the starting keys
    // belongs to that key.
    const Script bells[] = {
        {Up}, {Down}, {CtrlHome}, {ext(scan::CtrlPgDn)}, {ctrl('G')}, {ctrl('^')}, {ctrl('_')},
        {ctrl('L')}, {ext(scan::PgUp)}, {ext(scan::PgDn)}, {ext(scan::CtrlPgUp)},
        {ext(scan::CtrlPrtSc)}, {ext(scan::ShiftTab)}, {ext(3)} /* Ctrl-2 */,
        {ext(16)} /* Alt-Q */, {ext(25)} /* Alt-P */, {ext(30)} /* Alt-A */, {ext(38)} /* Alt-L */,
        {ext(44)} /* Alt-Z */, {ext(50)} /* Alt-M */, {ext(120)} /* Alt-1 */,
        {ext(129)} /* Alt-0 */, {ext(130)} /* Alt-minus */, {ext(131)} /* Alt-equals */,
        {ext(84)} /* Shift-F1 */, {ext(94)} /* Ctrl-F1 */, {ext(113)} /* Alt-F10 */,
        {ext(135)} /* Shift-F11 */, {ext(140)} /* Alt-F12 */,
    };
    // Cursor 4 of 5 with insert mode on differs from the state of a new editor and from the end of
    // the line, so a key that disturbs either one is noticed.
    const Script start = chars("ab cd") + Left + Ins;
    for (const Script& key : bells) {
        // The parentheses around Result are needed: the macro would otherwise split its arguments
        // at the commas inside the braces.
        EXPECT_EQ(run(start + key), (Result{"ab cd", 4, On, Bell})) << "key: " << describe(key);
    }
}

// Keys next to the bell keys in the scan code table that do nothing.
TEST(LineEditor, SilentKeys) {
    // Several of these sit right at the edge of a bell range: 26 is silent while 25 rings, and 141
    // is silent while 140 rings.
    const int scans[] = {1, 2, 14, 26, 27, 28, 39, 40, 41, 43, 51, 53, 59, 68, 133, 134, 141, 160};
    const Script start = chars("ab cd") + Left + Ins;
    for (const int s : scans) {
        const Script keys = start + ext(static_cast<std::uint8_t>(s));
        EXPECT_EQ(run(keys), (Result{"ab cd", 4, On, Go})) << "keys: " << describe(keys);
    }
}

// A line of 255 characters, typed in groups of 16 as they arrive.
LineEditor fullLine() {
    LineEditor editor;
    std::string text;
    // The letters cycle, so a character lost or out of place shows up in the comparison below.
    for (int i = 0; i < 255; ++i) text += static_cast<char>('a' + i % 26);
    // Fifteen full groups make 240 characters; substr cuts the last group to the 15 that remain,
    // which lands exactly on 255.
    for (std::size_t i = 0; i < text.size(); i += 16) {
        EXPECT_EQ(editor.typeGroup(text.substr(i, 16)), Go) << "group at " << i;
    }
    // EXPECT is used because googletest's ASSERT macros return without a value and so do not
    // compile in a function that returns an editor.
    EXPECT_EQ(editor.line(), text);
    return editor;
}

TEST(LineEditor, NothingPastTheLimitOf255) {
    struct Case {
        Script keys;
        std::size_t cursor;
        bool insert;
        Outcome outcome;
        // Whether the text differs from the full line, which the length cannot tell because it is
        // 255 in every case.
        bool changed;
    };
    // In the last case Backspace leaves 254 characters, x takes the free place and y rings the
    // bell. The line is full again but differs, as x now stands where u was. Inserting at index 0
    // is refused although the cursor is not at the end, since it would push the line to 256.
    const Case cases[] = {
        {chars("x"), 255, Off, Bell, false},
        {Script{Right}, 255, Off, Bell, false},
        {Script{Tab}, 255, Off, Bell, false},
        {Script{Ins} + chars("x"), 255, On, Bell, false},
        {Script{Home} + chars("x"), 1, Off, Go, true},  // overwriting does not grow the line
        {Script{Home, Ins} + chars("x"), 0, On, Bell, false},
        {Script{Backspace} + chars("xy"), 255, Off, Bell, true},  // one fits, the next does not
    };
    for (const Case& c : cases) {
        // A new full line for each case, because some of the scripts change it.
        LineEditor editor = fullLine();
        const std::string before = editor.line();
        const Result r = run(editor, c.keys);
        EXPECT_EQ(r.line.size(), 255u) << "keys: " << describe(c.keys);
        EXPECT_EQ(r.line != before, c.changed) << "keys: " << describe(c.keys);
        EXPECT_EQ(r.cursor, c.cursor) << "keys: " << describe(c.keys);
        EXPECT_EQ(r.insert, c.insert) << "keys: " << describe(c.keys);
        EXPECT_EQ(r.last, c.outcome) << "keys: " << describe(c.keys);
    }
}

// A group that would grow the line past 255 is refused whole; in overwrite
// mode only the characters past the end of the line grow it.
TEST(LineEditor, GroupsAreTakenOrRefusedWhole) {
    // A character that does not occur in the line, so the comparison shows exactly where the group
    // went.
    const std::string group(16, '#');
    struct Case {
        std::size_t length;  // of the line before the group
        std::size_t cursor;
        bool insert;
        Outcome outcome;
    };
    // Inserting gives length + 16; overwriting gives the larger of length and cursor + 16. So 250
    // with cursor 239 ends at 255 and is taken, while 255 with cursor 240 would end at 256 and is
    // refused.
    const Case cases[] = {
        {239, 239, Off, Go},   {240, 240, Off, Bell}, {240, 240, On, Bell},
        {255, 239, Off, Go},   {255, 240, Off, Bell}, {250, 239, Off, Go},
        {239, 100, On, Go},    {240, 0, On, Bell},
    };
    for (const Case& c : cases) {
        LineEditor editor;
        // ASSERT, since the cursor steps and the expected text below rest on this line having been
        // accepted.
        ASSERT_EQ(editor.typeGroup(std::string(c.length, 'a')), Go);
        // The cursor starts at the end and goes back one place per Left. Ins has to follow these
        // moves, because Left switches insert mode off.
        for (std::size_t i = c.length; i > c.cursor; --i) editor.applyKey(Left);
        if (c.insert) editor.applyKey(Ins);
        const std::string before = editor.line();
        const std::string where = "line of " + std::to_string(c.length) + ", cursor " +
                                  std::to_string(c.cursor) + (c.insert ? ", insert" : ", overwrite");
        EXPECT_EQ(editor.typeGroup(group), c.outcome) << where;
        if (c.outcome == Bell) {
            EXPECT_EQ(editor.line(), before) << where;
            EXPECT_EQ(editor.cursor(), c.cursor) << where;
            // A refused group has no new text to compare, so the checks below are skipped.
            continue;
        }
        std::string expected = before;
        if (c.insert) {
            expected.insert(c.cursor, group);
        } else {
            // std::string::replace stops at the end of the string: with 250 characters and cursor
            // 239 it replaces 11 and puts in 16, giving 255, just as overwriting should.
            expected.replace(c.cursor, group.size(), group);
        }
        EXPECT_EQ(editor.line(), expected) << where;
        EXPECT_EQ(editor.cursor(), c.cursor + 16) << where;
    }
}

// What the drawing must rewrite after a key: the first changed index, and
// nothing for keys that only move the cursor.
TEST(LineEditor, ReportsTheFirstChangedIndex) {
    // The value takeFirstChange gives when no character has changed.
    constexpr std::size_t None = std::string::npos;
    // The cursor starts at 6, behind "abcdef". Right reports 6 because it adds a blank there,
    // Backspace reports 5, the index it removed, and two Lefts with Ctrl-End report 4, where the
    // cut begins.
    const std::pair<Script, std::size_t> cases[] = {
        {{Left}, None},        {{Home}, None},         {{CtrlLeft}, None},    {{Ins}, None},
        {{Up}, None},          {{Right}, 6},           {{Backspace}, 5},      {{Home, Del}, 0},
        {{Home, Backspace}, 0}, {{Left, Left, CtrlEnd}, 4}, {{Esc}, 0},      {{Tab}, 6},
        {{Home, Right, Ins, characterKey('x')}, 1}, {{Home, characterKey('x')}, 0},
    };
    for (const auto& [keys, first] : cases) {
        LineEditor editor;
        editor.typeGroup("abcdef");
        // Typing the text is itself a change from index 0. It is taken, and the line marked as
        // drawn, before the script runs, so that what is read afterwards comes from the script's
        // keys.
        editor.takeFirstChange();
        editor.markDrawn();
        run(editor, keys);
        EXPECT_EQ(editor.takeFirstChange(), first) << "keys: abcdef" << describe(keys);
        // The drawn length belongs to the last markDrawn, not to the current line: after Backspace
        // the line has 5 characters but this stays 6.
        EXPECT_EQ(editor.drawnLength(), 6u) << "keys: abcdef" << describe(keys);
    }
    // Erasing where there is nothing to erase must not count as a change.
    LineEditor empty;
    empty.applyKey(Esc);
    empty.applyKey(Backspace);
    EXPECT_EQ(empty.takeFirstChange(), None) << "Esc and Backspace on an empty line";
}

// An empty optional means the entry is refused, which differs from an accepted entry that is the
// empty string.
TEST(ConvertEntry, OneFieldRules) {
    // Without a leading quote, outer blanks are dropped, inner ones stay, and a comma refuses the
    // entry, even in a"b, c" where the quote comes too late to protect it. If the first character
    // after any blanks is a quote, the text up to the next quote is taken as it stands, commas and
    // blanks included, and just blanks may follow. A doubled quote is no escape, so "a"" is
    // refused. With no closing quote everything to the end is kept, trailing blanks too.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"", ""},
        {"    ", ""},
        {"scene.pov", "scene.pov"},
        {"   scene.pov   ", "scene.pov"},
        {"my scene", "my scene"},
        {"\"  a, b  \"", "  a, b  "},
        {"   \"x\"   ", "x"},
        {"\"\"", ""},
        {"\"", ""},
        {"\"open ended  ", "open ended  "},
        {"\"a\"b", std::nullopt},
        {"\"a\" ,", std::nullopt},
        {"\"a\"\"", std::nullopt},
        {"a,b", std::nullopt},
        {"  ,", std::nullopt},
        {"ab ,  ", std::nullopt},
        {"a\"b\"", "a\"b\""},
        {"a\"b, c\"", std::nullopt},
        {"x \" ", "x \""},
        {"\x01\xff ", "\x01\xff"},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(convertEntry(line), expected) << "entry: [" << line << "]";
    }
}

}  // namespace
}  // namespace halvorin
