// The installed files' places beside the program, and the PATH that puts
// the private helpers first.
#include "app/installed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvorin {
namespace {

// The expected places come from dropping the program's file name and its directory, whatever that
// directory is called: "/src/build/app/halvorin" leaves "/src/build", which gives
// "/src/build/share/halvorin".
TEST(Installed, PlacesBesideTheProgram) {
    struct Case {
        std::string program;
        std::string library;
        std::string helpers;
        std::string previews;
    };
    for (const Case& c : std::vector<Case>{
             {"/usr/bin/halvorin", "/usr/share/halvorin", "/usr/lib/halvorin", "/usr/share/halvorin-previews"},
             {"/opt/h/bin/halvorin", "/opt/h/share/halvorin", "/opt/h/lib/halvorin", "/opt/h/share/halvorin-previews"},
             {"/src/build/app/halvorin", "/src/build/share/halvorin", "/src/build/lib/halvorin",
              "/src/build/share/halvorin-previews"},
         }) {
        const InstalledPaths paths = installedPaths(c.program);
        EXPECT_EQ(paths.library, c.library) << c.program;
        EXPECT_EQ(paths.helpers, c.helpers) << c.program;
        EXPECT_EQ(paths.previews, c.previews) << c.program;
    }
    // With no program path there is no prefix to build on, so all three places must be empty.
    EXPECT_TRUE(installedPaths("").library.empty());
    EXPECT_TRUE(installedPaths("").helpers.empty());
    EXPECT_TRUE(installedPaths("").previews.empty());
}

// The helpers' directory is added unless it is already the first entry, compared as a whole entry:
// "/usr/lib/halvorin2:/bin" still gets it in front. When it stands later, as in
// "/bin:/usr/lib/halvorin", it is added again and the later entry stays.
TEST(Installed, HelpersGoInFrontOfPath) {
    struct Case {
        const char* path;  // nullptr: PATH is unset
        std::string expected;
    };
    const std::string h = "/usr/lib/halvorin";
    for (const Case& c : std::vector<Case>{
             {"/usr/bin:/bin", h + ":/usr/bin:/bin"},
             {"/bin", h + ":/bin"},
             {nullptr, h + ":/sys/default"},
             {"", h + ":/sys/default"},
             {"/usr/lib/halvorin:/bin", "/usr/lib/halvorin:/bin"},
             {"/usr/lib/halvorin", "/usr/lib/halvorin"},
             {"/usr/lib/halvorin2:/bin", h + ":/usr/lib/halvorin2:/bin"},
             {"/bin:/usr/lib/halvorin", h + ":/bin:/usr/lib/halvorin"},
         }) {
        // An unset PATH is a null pointer, which must not be streamed as text.
        EXPECT_EQ(pathWithHelpers(c.path, h, "/sys/default"), c.expected) << (c.path ? c.path : "(unset)");
    }
}

}  // namespace
}  // namespace halvorin
