// The printable filters: nothing that a terminal would take as a control
// gets through, and well-formed text beyond ASCII does where it may.
#include "app/printable.hpp"

#include <gtest/gtest.h>

#include <string>

namespace halvorin {
namespace {

TEST(Printable, ControlsBecomeQuestionMarks) {
    struct Case {
        const char* what;
        std::string text;
        std::string ascii;  // printable
        std::string utf8;   // printableUtf8
    };
    const Case cases[] = {
        {"plain", "Sphere 1", "Sphere 1", "Sphere 1"},
        {"Escape sequence and bell", "a\x1b]0;x\x07" "b", "a?]0;x?b", "a?]0;x?b"},
        {"line ends, tab, DEL", "a\r\n\tb\x7f", "a???b?", "a???b?"},
        {"a letter beyond ASCII", "caf\xc3\xa9", "caf??", "caf\xc3\xa9"},
        {"a four-byte character", "\xf0\x9f\x8c\x90", "????", "\xf0\x9f\x8c\x90"},
        {"C1 CSI as UTF-8", "\xc2\x9b" "2J", "??2J", "??2J"},
        {"C1 CSI as a lone byte", "\x9b" "2J", "?2J", "?2J"},
        {"an overlong slash", "\xc0\xaf", "??", "??"},
        {"a surrogate", "\xed\xa0\x80", "???", "???"},
        {"a sequence cut short", "x\xe2\x82", "x??", "x??"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printable(c.text), c.ascii) << c.what;
        EXPECT_EQ(printableUtf8(c.text), c.utf8) << c.what;
    }
}

}  // namespace
}  // namespace halvorin
