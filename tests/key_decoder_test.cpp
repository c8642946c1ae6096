// Tests of the key decoder: every terminal's key sequences, the Escape
// timeout, Alt keys, swallowed sequences, cursor reports and UTF-8 input.
#include "console/key_decoder.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace halvorin {

// Shown by GoogleTest when an expectation about events fails.
void PrintTo(const KeyEvent& e, std::ostream* os) {
    switch (e.kind) {
    case KeyEvent::Kind::Key:
        if (isExtended(e.code)) {
            *os << "Key(0," << int{scanCode(e.code)} << ")";
        } else if (e.code.size() == 1) {
            *os << "Key(" << int{static_cast<std::uint8_t>(e.code[0])} << ")";
        } else {
            *os << "Key(bad size " << e.code.size() << ")";
        }
        return;
    case KeyEvent::Kind::Break: *os << "Break"; return;
    case KeyEvent::Kind::Swallowed: *os << "Swallowed"; return;
    case KeyEvent::Kind::CursorReport:
        *os << "CursorReport(" << e.row << "," << e.column << ")";
        return;
    case KeyEvent::Kind::DeviceAttributes:
        *os << "DeviceAttributes(class " << e.report << ", sixel " << e.sixel << ")";
        return;
    case KeyEvent::Kind::WindowPixels:
        *os << "WindowPixels(" << e.report << ": " << e.row << "," << e.column << ")";
        return;
    case KeyEvent::Kind::GraphicsReply: *os << "GraphicsReply"; return;
    case KeyEvent::Kind::ControlString: *os << "ControlString(" << e.text << ")"; return;
    }
}

namespace {

using test::showBytes;

// Takes an int so that cases can give a letter, a control code or a code page byte such as 0x82
// alike.
KeyEvent ch(int c) { return {KeyEvent::Kind::Key, characterKey(static_cast<std::uint8_t>(c))}; }
// The number is the scan code of a key that has no character: 72 is Up and 59 is F1 in the table
// below.
KeyEvent ext(int scan) { return {KeyEvent::Kind::Key, extendedKey(static_cast<std::uint8_t>(scan))}; }
// A swallowed sequence still gives an event, so a test can tell bytes that were consumed without a
// meaning from bytes that are still waiting, where next returns nothing.
const KeyEvent kSwallowed{KeyEvent::Kind::Swallowed, {}};
const KeyEvent kBreak{KeyEvent::Kind::Break, {}};
KeyEvent report(int row, int column) { return {KeyEvent::Kind::CursorReport, {}, row, column}; }

// Every event the bytes give when fed at once at time 0, with any
// incomplete sequence left to time out.
std::vector<KeyEvent> decode(std::string_view bytes, TerminalFamily family = TerminalFamily::Xterm) {
    // A fresh decoder for each call keeps a pending sequence or an expected cursor report from
    // leaking between cases. Asking at 1000 is well past the silence, so a trailing lone Escape
    // comes out as a key.
    KeyDecoder d(family);
    d.feed(bytes, 0);
    std::vector<KeyEvent> out;
    while (auto e = d.next(1000)) out.push_back(*e);
    return out;
}

struct KeyCase {
    const char* term;  // nullptr: the same in every terminal
    // A std::string and not a C string, because one row is the single byte zero, which a C string
    // would show as empty.
    std::string bytes;
    // Exactly one event for each row; a sequence that gave two, or left bytes behind, would fail
    // the comparison.
    KeyEvent expected;
};

// One row per sequence; a row without a TERM holds in every family.
const std::vector<KeyCase> kKeyTable = {
    // plain bytes
    {nullptr, "H", ch('H')},
    {nullptr, "\r", ch(13)},
    {nullptr, "\x7f", ch(8)},
    {nullptr, "\b", ch(8)},
    {nullptr, "\t", ch(9)},
    {nullptr, "\x03", ch(3)},
    {nullptr, "\n", ch(10)},
    {nullptr, std::string(1, '\0'), ext(3)},
    {nullptr, "\x1c", ch(0x1c)},
    {nullptr, "\x1bOM", ch(13)},
    // the keypad in keypad application mode
    {nullptr, "\x1bOj", ch('*')},
    {nullptr, "\x1bOo", ch('/')},
    {nullptr, "\x1bOp", ch('0')},
    {nullptr, "\x1bOy", ch('9')},
    {nullptr, "\x1bOX", ch('=')},
    // cursor and editing keys
    {nullptr, "\x1b[A", ext(72)},
    {nullptr, "\x1b[B", ext(80)},
    {nullptr, "\x1b[C", ext(77)},
    {nullptr, "\x1b[D", ext(75)},
    {nullptr, "\x1bOA", ext(72)},
    {nullptr, "\x1bOD", ext(75)},
    {nullptr, "\x1b[H", ext(71)},
    {nullptr, "\x1b[F", ext(79)},
    {nullptr, "\x1bOH", ext(71)},
    {nullptr, "\x1bOF", ext(79)},
    {"screen", "\x1b[1~", ext(71)},
    {"tmux-256color", "\x1b[4~", ext(79)},
    {"rxvt-unicode", "\x1b[7~", ext(71)},
    {"rxvt-unicode", "\x1b[8~", ext(79)},
    {nullptr, "\x1b[2~", ext(82)},
    {nullptr, "\x1b[3~", ext(83)},
    {nullptr, "\x1b[5~", ext(73)},
    {nullptr, "\x1b[6~", ext(81)},
    // function keys
    {nullptr, "\x1bOP", ext(59)},
    {nullptr, "\x1bOS", ext(62)},
    {"rxvt-unicode", "\x1b[11~", ext(59)},
    {"rxvt-unicode", "\x1b[14~", ext(62)},
    {"linux", "\x1b[[A", ext(59)},
    {"linux", "\x1b[[E", ext(63)},
    {nullptr, "\x1b[15~", ext(63)},
    {nullptr, "\x1b[17~", ext(64)},
    {nullptr, "\x1b[21~", ext(68)},
    {"xterm-256color", "\x1b[23~", ext(133)},
    {"xterm-256color", "\x1b[24~", ext(134)},
    {"linux", "\x1b[23~", ext(133)},
    {"linux", "\x1b[24~", ext(134)},
    {"rxvt-unicode-256color", "\x1b[23~", ext(84)},  // rxvt's Shift-F1, not F11
    {"rxvt-unicode-256color", "\x1b[24~", ext(85)},
    {"rxvt-unicode", "\x1b[25~", ext(86)},
    {"rxvt-unicode", "\x1b[34~", ext(93)},
    {"xterm", "\x1b[25~", ext(86)},
    {"linux", "\x1b[25~", ext(84)},  // the Linux console's Shift-F1
    {"linux", "\x1b[34~", ext(91)},
    {"rxvt-unicode", "\x1b[23$", ext(135)},
    {"rxvt-unicode", "\x1b[24@", ext(138)},
    // xterm's modifier parameter
    {nullptr, "\x1b[1;2A", ext(72)},
    {nullptr, "\x1b[1;5D", ext(115)},
    {nullptr, "\x1b[1;5C", ext(116)},
    {nullptr, "\x1b[1;6D", ext(115)},
    {nullptr, "\x1b[1;5H", ext(119)},
    {nullptr, "\x1b[1;5F", ext(117)},
    {nullptr, "\x1b[4;5~", ext(117)},
    {nullptr, "\x1b[5;5~", ext(132)},
    {nullptr, "\x1b[6;5~", ext(118)},
    {nullptr, "\x1b[1;5A", kSwallowed},  // Ctrl-Up is 141
    {nullptr, "\x1b[1;5B", kSwallowed},
    {nullptr, "\x1b[1;3D", kSwallowed},  // Alt-Left is 155
    {nullptr, "\x1b[3;5~", kSwallowed},
    {nullptr, "\x1b[1;2P", ext(84)},
    {nullptr, "\x1b[1;5P", ext(94)},
    {nullptr, "\x1b[1;3P", ext(104)},
    {nullptr, "\x1b[1;7P", ext(104)},  // Alt wins over Ctrl
    {nullptr, "\x1b[15;2~", ext(88)},
    {nullptr, "\x1b[21;3~", ext(113)},
    {"xterm-256color", "\x1b[23;2~", ext(135)},
    {"xterm-256color", "\x1b[24;5~", ext(138)},
    {"xterm-256color", "\x1b[24;3~", ext(140)},
    {nullptr, "\x1b[Z", ext(15)},
    {"linux", "\x1b\t", ext(15)},
    // rxvt's shifted and Ctrl forms
    {"rxvt-unicode", "\x1b[a", ext(72)},
    {"rxvt-unicode", "\x1b[d", ext(75)},
    {"rxvt-unicode", "\x1bOd", ext(115)},
    {"rxvt-unicode", "\x1bOc", ext(116)},
    {"rxvt-unicode", "\x1bOa", kSwallowed},
    {"rxvt-unicode", "\x1b[2$", ext(82)},
    {"rxvt-unicode", "\x1b[5^", ext(132)},
    {"rxvt-unicode", "\x1b[6^", ext(118)},
    {"rxvt-unicode", "\x1b[7^", ext(119)},
    {"rxvt-unicode", "\x1b[8^", ext(117)},
    {"rxvt-unicode", "\x1b[8@", ext(117)},
    {"rxvt-unicode", "\x1b[11^", ext(94)},
    {"rxvt-unicode", "\x1b[21^", ext(103)},
    {"rxvt-unicode", "\x1b[3^", kSwallowed},
};

const char* const kEveryTerm[] = {"xterm-256color", "screen", "rxvt-unicode", "linux"};

// Some bytes name different keys in different terminals, so a row with a TERM runs under that one
// alone: "\x1b[25~" is 86 in xterm but 84 on the Linux console. A row without one runs under each
// name in kEveryTerm.
TEST(KeyDecoder, DecodesEveryTerminalsKeySequences) {
    for (const auto& c : kKeyTable) {
        // The round brackets around begin and end matter: with braces the vector would hold the
        // two pointers themselves, not the names between them.
        const std::vector<const char*> terms =
            c.term != nullptr ? std::vector{c.term} : std::vector(std::begin(kEveryTerm), std::end(kEveryTerm));
        for (const char* term : terms) {
            EXPECT_EQ(decode(c.bytes, terminalFamilyFromTerm(term)), std::vector{c.expected})
                << "TERM=" << term << " bytes: " << showBytes(c.bytes);
        }
    }
}

// A name may carry more than the family, as in "rxvt-unicode-256color". The empty name gives
// Xterm, which the Alt cases without a TERM further down rely on.
TEST(KeyDecoder, TermNamesTheFamily) {
    const std::pair<const char*, TerminalFamily> cases[] = {
        {"xterm-256color", TerminalFamily::Xterm},  {"tmux-256color", TerminalFamily::Xterm},
        {"screen.xterm-256color", TerminalFamily::Xterm}, {"xterm-kitty", TerminalFamily::Xterm},
        {"", TerminalFamily::Xterm},                {"rxvt-unicode-256color", TerminalFamily::Rxvt},
        {"rxvt", TerminalFamily::Rxvt},             {"linux", TerminalFamily::LinuxConsole},
        {"linux-16color", TerminalFamily::LinuxConsole},
    };
    for (const auto& [term, family] : cases) {
        EXPECT_EQ(terminalFamilyFromTerm(term), family) << "TERM=" << term;
    }
}

TEST(KeyDecoder, LoneEscapeIsEscapeAfterSilence) {
    KeyDecoder d;
    // No deadline means that nothing is pending; it appears with the first byte of an unfinished
    // sequence and goes away when that is resolved.
    EXPECT_EQ(d.deadline(), std::nullopt);
    d.feed("\x1b", 0);
    EXPECT_EQ(d.next(10), std::nullopt);
    EXPECT_EQ(d.deadline(), KeyDecoder::kSilenceMs);
    // The limit is inclusive: one millisecond before the deadline there is still no key, and at
    // the deadline itself Escape is given.
    EXPECT_EQ(d.next(KeyDecoder::kSilenceMs - 1), std::nullopt);
    EXPECT_EQ(d.next(KeyDecoder::kSilenceMs), ch(27));
    EXPECT_EQ(d.deadline(), std::nullopt);
    EXPECT_EQ(d.next(1000), std::nullopt);
}

TEST(KeyDecoder, SilenceCountsFromTheLastByte) {
    KeyDecoder d;
    d.feed("\x1b", 0);
    d.feed("[", 30);
    // At 60 the Escape is 60 ms old but the bracket only 30, so the sequence must still be open.
    // This holds only while kSilenceMs is greater than 30.
    EXPECT_EQ(d.next(60), std::nullopt);
    EXPECT_EQ(d.deadline(), 30 + KeyDecoder::kSilenceMs);
    d.feed("A", 60);
    EXPECT_EQ(d.next(60), ext(72));
    EXPECT_EQ(d.deadline(), std::nullopt);
}

TEST(KeyDecoder, BytesFedBeforeTheNextPollJoinAPendingEscape) {
    // The program was busy: the rest of the sequence waited in the kernel.
    KeyDecoder d;
    d.feed("\x1b", 0);
    // Nobody called next between the two feeds, so the Escape is still pending although its
    // silence is long over. The two reads must give one Up, not Escape followed by "[" and "A".
    d.feed("[A", 500);
    EXPECT_EQ(d.next(500), ext(72));
    EXPECT_EQ(d.next(500), std::nullopt);
}

TEST(KeyDecoder, EscapeAfterSilenceLeavesTheNextKeyAlone) {
    KeyDecoder d;
    d.feed("\x1b", 0);
    // Taking the Escape here closes it, so the "a" at 60 is a plain letter and not Alt-A, which
    // would be ext(30). The test needs kSilenceMs to be 50 or less.
    EXPECT_EQ(d.next(50), ch(27));
    d.feed("a", 60);
    EXPECT_EQ(d.next(60), ch('a'));
}

TEST(KeyDecoder, IncompleteSequencesResolveBySilence) {
    // Silence decides what an ambiguous beginning was. "\x1bO" could still become a cursor or
    // function key, so it waits, and then counts as Alt-Shift-O. A beginning with no meaning of
    // its own is swallowed whole, as one event.
    const std::pair<std::string, std::vector<KeyEvent>> cases[] = {
        {"\x1b", {ch(27)}},
        {"\x1b\x1b", {kSwallowed}},      // Alt with Escape
        {"\x1b\x1bO", {kSwallowed}},     // Alt with Alt-O
        {"\x1b\x1b\x1b", {kSwallowed, ch(27)}},
        {"\x1bO", {ext(24)}},            // Alt-Shift-O
        {"\x1b[", {kSwallowed}},         // Alt-[
        {"\x1b[1;5", {kSwallowed}},
        {"\x1b[[", {kSwallowed}},
        {"\xc3", {kSwallowed}},
        {"\xe2\x96", {kSwallowed}},
        {"x\x1b", {ch('x'), ch(27)}},
    };
    for (const auto& [bytes, expected] : cases) {
        KeyDecoder d;
        d.feed(bytes, 0);
        // The first loop asks one millisecond before the deadline and the second at it, so
        // together they show what was given and when.
        std::vector<KeyEvent> early;
        while (auto e = d.next(KeyDecoder::kSilenceMs - 1)) early.push_back(*e);
        std::vector<KeyEvent> all = early;
        while (auto e = d.next(KeyDecoder::kSilenceMs)) all.push_back(*e);
        EXPECT_EQ(all, expected) << "bytes: " << showBytes(bytes);
        // At least one event must have waited for the deadline. For "x\x1b" the "x" comes early
        // and the Escape does not, so one is less than two.
        EXPECT_LT(early.size(), expected.size()) << "resolved early: " << showBytes(bytes);
        EXPECT_EQ(d.deadline(), std::nullopt) << "bytes: " << showBytes(bytes);
    }
}

TEST(KeyDecoder, AltKeys) {
    // Some literals are split, as in "\x1b" "a", because a hex escape takes in every hex digit
    // after it. The letter rows are checked at their ends: q to p is 16 to 25, a to l is 30 to 38,
    // and z to m is 44 to 50; the digits run from 120 for 1 to 129 for 0.
    const std::pair<std::string, KeyEvent> cases[] = {
        {"\x1bq", ext(16)},   {"\x1bp", ext(25)},   {"\x1b" "a", ext(30)}, {"\x1bl", ext(38)},
        {"\x1bz", ext(44)},   {"\x1bm", ext(50)},   {"\x1bX", ext(45)},    {"\x1b" "1", ext(120)},
        {"\x1b" "9", ext(128)}, {"\x1b" "0", ext(129)}, {"\x1b-", ext(130)}, {"\x1b=", ext(131)},
        {"\x1b\x03", kBreak},  // Ctrl-Alt-C stands for Ctrl-Break
        {"\x1b\x7f", kSwallowed}, {"\x1b\r", kSwallowed}, {"\x1b,", kSwallowed},
        {"\x1b;", kSwallowed},    {"\x1b\xc3\xa9", kSwallowed}, {"\x1b ", ch(' ')},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(decode(bytes), std::vector{expected}) << "bytes: " << showBytes(bytes);
    }
}

// ESC ESC arriving together is Alt with Escape, or with [ or O after it
// rxvt's Alt with a cursor or function key; Alt with a key whose code is
// above 140 has no code.
TEST(KeyDecoder, EscapeEscapeIsAltWithTheKeyThatFollows) {
    const std::pair<const char*, std::string> swallowedCases[] = {
        {"Alt-Escape", "\x1b\x1b"},
        {"Alt-Up", "\x1b\x1b[A"},
        {"Alt-Left", "\x1b\x1b[D"},
        {"Alt-Home", "\x1b\x1b[1~"},
        {"Alt-PgUp", "\x1b\x1b[5~"},
        {"Alt-Right, application mode", "\x1b\x1bOC"},
        {"Alt-keypad Enter", "\x1b\x1bOM"},
        {"Alt with a cursor report's bytes", "\x1b\x1b[12;40R"},
    };
    for (const auto& [name, bytes] : swallowedCases) {
        // The added "x" proves that the sequence ends where it should: a byte left over would give
        // an extra event, and a byte too many would lose the "x". After "\x1b\x1b" it must also
        // stay a plain "x", not become Alt-X.
        EXPECT_EQ(decode(bytes + "x"), (std::vector{kSwallowed, ch('x')})) << name << ": " << showBytes(bytes);
    }
    // Function keys do have Alt codes. The leading Escape must give the same code as xterm's
    // modifier does: "\x1b\x1bOP" is 104, just as "\x1b[1;3P" is in the table.
    const std::tuple<const char*, const char*, std::string, KeyEvent> keyCases[] = {
        {"Alt-F1", nullptr, "\x1b\x1bOP", ext(104)},
        {"Alt-F4", nullptr, "\x1b\x1bOS", ext(107)},
        {"Alt-F5", nullptr, "\x1b\x1b[15~", ext(108)},
        {"Alt-F1, rxvt", "rxvt-unicode", "\x1b\x1b[11~", ext(104)},
        {"Alt-F12", "xterm-256color", "\x1b\x1b[24~", ext(140)},
        {"Alt-F2, Linux console", "linux", "\x1b\x1b[[B", ext(105)},
    };
    for (const auto& [name, term, bytes, expected] : keyCases) {
        const auto family = terminalFamilyFromTerm(term ? term : "");
        EXPECT_EQ(decode(bytes + "x", family), (std::vector{expected, ch('x')})) << name << ": " << showBytes(bytes);
    }
}

// A person's two Escapes come in reads of their own, further apart than the
// silence: they stay two Escapes, whether or not the first was already
// taken when the second came.
TEST(KeyDecoder, EscapesApartInTimeStayTwoEscapes) {
    // The first Escape is taken before the second arrives, so the second starts a silence of its
    // own at 300.
    KeyDecoder taken;
    taken.feed("\x1b", 0);
    EXPECT_EQ(taken.next(KeyDecoder::kSilenceMs), ch(27));
    taken.feed("\x1b", 300);
    EXPECT_EQ(taken.next(300), std::nullopt);
    EXPECT_EQ(taken.next(300 + KeyDecoder::kSilenceMs), ch(27));

    KeyDecoder late;  // the program was busy when the first one's silence ended
    late.feed("\x1b", 0);
    // A gap exactly as long as the silence already separates the two, even though the first is
    // still untaken. This differs from "[A" after a late Escape, which joins it.
    late.feed("\x1b", KeyDecoder::kSilenceMs);
    EXPECT_EQ(late.next(KeyDecoder::kSilenceMs), ch(27));
    // The second Escape counts its silence from its own arrival, so it stays pending here and
    // comes out at twice kSilenceMs.
    EXPECT_EQ(late.next(KeyDecoder::kSilenceMs), std::nullopt);
    EXPECT_EQ(late.next(2 * KeyDecoder::kSilenceMs), ch(27));
    EXPECT_EQ(late.next(1000), std::nullopt);

    KeyDecoder split;  // Alt-Escape's two bytes in two reads, close together
    split.feed("\x1b", 0);
    // Five milliseconds is inside the silence, so the bytes join into one swallowed event and no
    // Escape is left over.
    split.feed("\x1b", 5);
    EXPECT_EQ(split.next(1000), kSwallowed);
    EXPECT_EQ(split.next(1000), std::nullopt);
}

TEST(KeyDecoder, UnmappedSequenceIsConsumedWhole) {
    // Two hundred digits make a number too big for any built-in integer. The sequence must still
    // run to its final "A" and be swallowed once, without passing for Up.
    const std::string longCsi = "\x1b[" + std::string(200, '1') + "A";
    // Unknown sequences stand beside characters with no usable code page byte and malformed UTF-8:
    // an overlong form, a surrogate, a stray continuation byte and 0xff. The heart "\xe2\x99\xa5"
    // is code page 437's picture for byte 3, but must not come out as Ctrl-C.
    const std::string cases[] = {
        "\x1b[99~",         "\x1b[?1u",    "\x1b[2 q", "\x1b[1;5A", "\x1b[1;9A",
        "\x1b[1;2;3A",      "\x1b[u",      "\x1bOZ",   "\x1b[[Z",   "\x1b[I",
        "\x1b[5:3~",        "\x1b[12;40R", longCsi,    "\xe2\x82\xac", "\xf0\x9f\x98\x80",
        "\xe2\x99\xa5",     "\xe0\x80\x80", "\xed\xa0\x80", "\x80", "\xff",
    };
    for (const auto& bytes : cases) {
        EXPECT_EQ(decode(bytes + "x"), (std::vector{kSwallowed, ch('x')}))
            << "bytes: " << showBytes(bytes);
    }
}

TEST(KeyDecoder, InterruptedSequenceGivesWayToTheNextKey) {
    // The unfinished part becomes what silence would have made of it, so "\x1bO" gives 24 and the
    // others are swallowed. The byte that broke it off is not lost: it is read afresh, as a key or
    // as the start of the next sequence.
    const std::pair<std::string, std::vector<KeyEvent>> cases[] = {
        {"\x1b[12\x1b[A", {kSwallowed, ext(72)}},
        {"\x1b[1;\r", {kSwallowed, ch(13)}},
        {"\x1bO\x1b[B", {ext(24), ext(80)}},
        {"\x1b[[\x7f", {kSwallowed, ch(8)}},
        {"\xc3x", {kSwallowed, ch('x')}},
        {"\xe2\x96\x1b[C", {kSwallowed, ext(77)}},
        {"\x1b\x1b\r", {kSwallowed, ch(13)}},
        {"\x1b\x1bx", {kSwallowed, ch('x')}},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(decode(bytes), expected) << "bytes: " << showBytes(bytes);
    }
}

// The same bytes can be Shift-F3 or a report of row 1, column 2, so the decoder has to be told
// when a query is outstanding.
TEST(KeyDecoder, CursorReportOnlyWhileExpected) {
    KeyDecoder d;
    d.feed("\x1b[1;2R", 0);
    EXPECT_EQ(d.next(0), ext(86)) << "Shift-F3 when no query is outstanding";
    d.expectCursorReport();
    d.feed("\x1b[1;2R", 0);
    EXPECT_EQ(d.next(0), report(1, 2));
    d.expectCursorReport();
    // A key typed before the reply does not use up the expectation. The first report does, so the
    // second set of bytes is Shift-F3 again.
    d.feed("x\x1b[24;80R\x1b[1;2R", 0);
    EXPECT_EQ(d.next(0), ch('x'));
    EXPECT_EQ(d.next(0), report(24, 80));
    EXPECT_EQ(d.next(0), ext(86)) << "one query, one reply";
    d.expectCursorReport();
    // Without the cancel, the next Shift-F3 would be taken for the reply and the key would be
    // lost.
    d.cancelCursorReport();
    d.feed("\x1b[1;2R", 0);
    EXPECT_EQ(d.next(0), ext(86)) << "a query given up on takes no later reply";
}

// The class goes in report, apart from the attributes that follow it, because the number 4 means
// sixel only among the attributes.
KeyEvent attributes(int terminalClass, bool sixel) {
    KeyEvent e{KeyEvent::Kind::DeviceAttributes, {}};
    e.report = terminalClass;
    e.sixel = sixel;
    return e;
}
// The order is that of the answer: "\x1b[4;312;480t" has height 312 and width 480, with 4 kept in
// report.
KeyEvent windowPixels(int report, int height, int width) {
    KeyEvent e{KeyEvent::Kind::WindowPixels, {}, height, width};
    e.report = report;
    return e;
}
// The event carries none of the reply's text, so an OK and an error compare equal.
const KeyEvent kGraphicsReply{KeyEvent::Kind::GraphicsReply, {}};

// The terminal's answers about pictures are answers whenever they come,
// never keys, and the key after them is read as it was typed.
TEST(KeyDecoder, PictureAnswersAreNeverKeys) {
    // In "?63;1;2;4" the 4 follows the class and sets sixel, while in "?4c" it is the class itself
    // and does not. A string opened by "\x1b_" counts as a graphics reply when "G" comes next, and
    // ends at "\x1b\\" or at the byte 7; its length must not matter.
    const std::pair<std::string, KeyEvent> cases[] = {
        {"\x1b[?63;1;2;4;6;9;15;16;22;28c", attributes(63, true)},  // xterm -ti vt340
        {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", attributes(64, false)},  // xterm
        {"\x1b[?1;2c", attributes(1, false)},  // a VT100, and tmux
        {"\x1b[?4c", attributes(4, false)},  // the class alone is no attribute
        {"\x1b[?62;4c", attributes(62, true)},
        {"\x1b[4;312;480t", windowPixels(4, 312, 480)},
        {"\x1b[6;13;6t", windowPixels(6, 13, 6)},
        {"\x1b_Gi=31;OK\x1b\\", kGraphicsReply},
        {"\x1b_Gi=31;EINVAL:zero-sized\x1b\\", kGraphicsReply},
        {"\x1b_Gi=31;OK\x07", kGraphicsReply},
        {"\x1b_" + std::string(300, 'G') + "\x1b\\", kGraphicsReply},
        {"\x1b_other\x1b\\", kSwallowed},
        {"\x1b[8;25;80t", kSwallowed},  // a report in cells is no key either
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(decode(bytes + "x"), (std::vector{expected, ch('x')})) << "bytes: " << showBytes(bytes);
        // Split anywhere, as a read may split it, it is the same.
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            // The two parts arrive 1 ms apart and are read at 2, inside the silence. Even a cut
            // right after the first Escape must therefore wait and not give a key.
            KeyDecoder d;
            d.feed(bytes.substr(0, cut), 0);
            d.feed(bytes.substr(cut) + "x", 1);
            std::vector<KeyEvent> out;
            while (auto e = d.next(2)) out.push_back(*e);
            ASSERT_EQ(out, (std::vector{expected, ch('x')})) << "bytes: " << showBytes(bytes) << " cut at " << cut;
        }
    }
}

// An answer broken off by another sequence, or by silence, is consumed and
// gives way to what follows.
TEST(KeyDecoder, AnAnswerCutShortGivesWayToTheKeys) {
    // An Escape inside an answer may begin its ending or a new sequence. The "[" after it settles
    // that: the answer is swallowed and Up is read whole.
    EXPECT_EQ(decode("\x1b_Gi=31\x1b[A"), (std::vector{kSwallowed, ext(72)}));
    // Here nothing follows, so it is the silence in decode that closes the answer.
    EXPECT_EQ(decode("\x1b_Gi=31"), (std::vector{kSwallowed}));
    EXPECT_EQ(decode("\x1b_"), (std::vector{kSwallowed}));
}

TEST(KeyDecoder, Utf8CharactersBecomeCodePage437Bytes) {
    // The house character gives 0x7F, although the raw byte 0x7f is Backspace and gives 8 in the
    // table. The conversion therefore applies to decoded characters and not to the bytes as they
    // arrive.
    const std::pair<std::string, int> cases[] = {
        {"\xc3\xa9", 0x82},      // é
        {"\xc3\xbc", 0x81},      // ü
        {"\xc2\xa0", 0xFF},      // no-break space
        {"\xce\xb1", 0xE0},      // α
        {"\xe2\x96\x91", 0xB0},  // light shade
        {"\xe2\x95\xac", 0xCE},  // double cross
        {"\xe2\x8c\x82", 0x7F},  // house
    };
    for (const auto& [bytes, byte] : cases) {
        EXPECT_EQ(decode(bytes), std::vector{ch(byte)}) << "bytes: " << showBytes(bytes);
    }
}

TEST(KeyDecoder, Utf8WaitsForItsContinuationBytes) {
    KeyDecoder d;
    d.feed("\xe2", 0);
    d.feed("\x96", 20);
    // Two of three bytes have come and the last is 30 ms old, so the character stays open.
    // Counting from the first byte could have ended it by now.
    EXPECT_EQ(d.next(50), std::nullopt);
    d.feed("\x91", 50);
    EXPECT_EQ(d.next(50), ch(0xB0));
}

// A stream with every kind of sequence, to compare ways of feeding it.
std::string everySequence() {
    std::string all;
    // The rows of all terminals are joined, so under a given TERM some of them mean something
    // else. That does no harm, because the stream is compared with its own decoding and not with
    // the table.
    for (const auto& c : kKeyTable) all += c.bytes;
    // The tail adds what the table lacks: a sequence broken off by another, Alt with a cursor key,
    // a UTF-8 character, Ctrl-Break and an Alt-Shift-O cut short by Alt-A.
    return all + "\x1b[12\x1b[A\x1b\x1b[D\xe2\x96\x91\x1b[1;5A\x1b\x03xyz\x1bO\x1b" "a";
}

// Takes the decoder by reference, so an unfinished sequence stays in it for the next feed; an
// empty result may just mean that more bytes are needed.
std::vector<KeyEvent> drain(KeyDecoder& d, std::int64_t now) {
    std::vector<KeyEvent> out;
    while (auto e = d.next(now)) out.push_back(*e);
    return out;
}

TEST(KeyDecoder, FeedingByteByByteGivesTheSameAsAllAtOnce) {
    const std::string stream = everySequence();
    for (const char* term : kEveryTerm) {
        const auto family = terminalFamilyFromTerm(term);
        const auto whole = decode(stream, family);

        KeyDecoder single(family);
        std::vector<KeyEvent> bytewise;
        for (const char c : stream) {
            // The time stays at 0 for the whole stream, so silence cannot end a sequence between
            // two bytes. The explicit length of 1 is needed because c is no terminated string and
            // may be zero.
            single.feed(std::string_view(&c, 1), 0);
            const auto got = drain(single, 0);
            bytewise.insert(bytewise.end(), got.begin(), got.end());
        }
        // Only this last call is past the silence, and it collects anything that was still waiting
        // at the end.
        const auto rest = drain(single, 1000);
        bytewise.insert(bytewise.end(), rest.begin(), rest.end());
        EXPECT_EQ(bytewise, whole) << "TERM=" << term;

        // Draining between the two parts catches a decoder that gives a key too early, at whatever
        // byte a read may end.
        for (std::size_t cut = 1; cut < stream.size(); ++cut) {
            KeyDecoder split(family);
            split.feed(std::string_view(stream).substr(0, cut), 0);
            auto got = drain(split, 0);
            split.feed(std::string_view(stream).substr(cut), 0);
            const auto more = drain(split, 1000);
            got.insert(got.end(), more.begin(), more.end());
            // An assertion, not an expectation, so that one fault stops the test at the first bad
            // cut and does not repeat the whole stream for each later one.
            ASSERT_EQ(got, whole) << "TERM=" << term << " cut after " << showBytes(stream.substr(0, cut));
        }
    }
}

}  // namespace
}  // namespace halvorin

namespace halvorin {
namespace {

KeyEvent controlString(std::string text) {
    KeyEvent e{KeyEvent::Kind::ControlString, {}};
    e.text = std::move(text);
    return e;
}

// An Escape typed just before an answer arrives, in the same read, stays
// the Escape key, and the answer stays an answer: the two never make Alt
// with a key.
TEST(KeyDecoder, AnEscapeJustBeforeAnAnswerStaysApartFromIt) {
    const std::pair<std::string, KeyEvent> cases[] = {
        {"\x1b[5;7R", report(5, 7)},
        {"\x1b[?62;4c", attributes(62, true)},
        {"\x1b[6;13;6t", windowPixels(6, 13, 6)},
        {"\x1b_Gi=31;OK\x1b\\", kGraphicsReply},
        {"\x1bP1$r0;38:2::1:2:3m\x1b\\", controlString("1$r0;38:2::1:2:3m")},
    };
    for (const auto& [answer, expected] : cases) {
        KeyDecoder d;
        d.expectCursorReport();
        d.expectControlStrings();
        d.feed("\x1b" + answer + "x", 0);
        std::vector<KeyEvent> out;
        while (auto e = d.next(1000)) out.push_back(*e);
        EXPECT_EQ(out, (std::vector{ch(27), expected, ch('x')})) << showBytes(answer);
    }
    // Without a report awaited, ESC ESC [ 1 ; 2 R is Alt-Shift-F3 as ever.
    EXPECT_EQ(decode("\x1b\x1b[1;2R"), (std::vector{ext(scan::AltF1 + 2)}));
}

// While answers are awaited, a sequence that may begin one is held through
// any pause until its final byte; with the wait over, it ends by silence.
TEST(KeyDecoder, AwaitedAnswersAreHeldThroughPauses) {
    const std::pair<std::string, KeyEvent> cases[] = {
        {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", attributes(64, false)},
        {"\x1b_Gi=31;OK\x1b\\", kGraphicsReply},
        {"\x1bP1+r524742\x1b\\", controlString("1+r524742")},
    };
    for (const auto& [bytes, expected] : cases) {
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            KeyDecoder d;
            d.expectControlStrings();
            d.awaitAnswers(true);
            d.feed(bytes.substr(0, cut), 0);
            EXPECT_EQ(d.next(150), std::nullopt) << showBytes(bytes) << " cut at " << cut;
            EXPECT_EQ(d.deadline(), std::nullopt);
            EXPECT_EQ(d.answerBegun(), cut > 1) << "a lone ESC is no introducer yet";
            d.feed(bytes.substr(cut) + "x", 150);
            d.awaitAnswers(false);
            std::vector<KeyEvent> out;
            while (auto e = d.next(151)) out.push_back(*e);
            ASSERT_EQ(out, (std::vector{expected, ch('x')})) << showBytes(bytes) << " cut at " << cut;
        }
    }
    // The wait over, half an answer ends by silence and is no key.
    KeyDecoder d;
    d.awaitAnswers(true);
    d.feed("\x1b[?6", 0);
    EXPECT_EQ(d.next(500), std::nullopt);
    d.awaitAnswers(false);
    EXPECT_EQ(d.next(500), kSwallowed);
}

// ESC P starts a control string only once such answers were asked for;
// before that, and alone, it is Alt-P.
TEST(KeyDecoder, ControlStringsOnlyOnceAsked) {
    EXPECT_EQ(decode("\x1bP1$r0m\x1b\\"),
              (std::vector{ext(scan::AltQ + 9), ch('1'), ch('$'), ch('r'), ch('0'), ch('m'), kSwallowed}));
    KeyDecoder d;
    d.expectControlStrings();
    d.feed("\x1bP", 0);
    EXPECT_EQ(d.next(1000), ext(scan::AltQ + 9));
    d.feed("\x1bP0$r\x1b\\", 1000);
    EXPECT_EQ(d.next(1000), controlString("0$r"));
}

}  // namespace
}  // namespace halvorin
