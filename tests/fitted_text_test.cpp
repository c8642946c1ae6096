// Messages fitted to their row: the words around a name stay whole, the
// name is shortened in its middle.
#include "app/fitted_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace halvorin {
namespace {

TEST(FittedText, ANameIsShortenedInItsMiddleSoTheWholeFits) {
    struct Case {
        std::string name;
        std::size_t room;
        std::string fitted;
    };
    const Case cases[] = {
        {"SPHERE.DEF", 80, "Cannot save as \"SPHERE.DEF\": in DEF"},
        {"/a/very/long/path/to/ENDPOV.POV", 40, "Cannot save as \"/a/ver...OV.POV\": in DEF"},
        {"abcdef", 28, "Cannot save as \"abc\": in DEF"},  // too little room for the dots
        {"abcdef", 25, "Cannot save as \"\": in DEF"},  // no room: the words alone
        {"abcdef", 10, "Cannot save as \"\": in DEF"},
    };
    for (const Case& c : cases) {
        const std::string line = fittedAround("Cannot save as \"", c.name, "\": in DEF", c.room);
        EXPECT_EQ(line, c.fitted) << c.name << " in " << c.room;
        if (c.room >= 25) {
            EXPECT_LE(line.size(), c.room) << c.name;
        }
    }
    EXPECT_EQ(shortenedMiddle("0123456789", 10), "0123456789");
    EXPECT_EQ(shortenedMiddle("0123456789", 9), "012...789");
    EXPECT_EQ(shortenedMiddle("0123456789", 8), "012...89");
    EXPECT_EQ(shortenedMiddle("0123456789", 2), "01");
}

}  // namespace
}  // namespace halvorin
