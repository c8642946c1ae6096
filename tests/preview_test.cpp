// The preview's app side without a terminal: the snippet as the insert
// writes it, and the footer's text.
#include "app/preview.hpp"

#include <gtest/gtest.h>

#include <string>

namespace halvorin {
namespace {

// ---- the scene of one object ----

TEST(SnippetAsInserted, LinesAsTheTextChannelsCopyThem) {
    struct Case {
        std::string snippet;
        std::string inserted;
    };
    const Case cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\nb\r\n", "a\nb\r\n"},
        {std::string("a\0b\r\n", 5), "ab\r\n"},
        {"a\r\n\x1a" "b\r\n", "a\r\n"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"a\n\rb\r\n", "a\n\rb\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(linesAsInserted(c.snippet), c.inserted) << c.snippet;
    EXPECT_EQ(textBeforeEnd("foot\r\n\x1a" "junk"), "foot\r\n");
}

}  // namespace
}  // namespace halvorin
