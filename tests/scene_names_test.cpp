// The one reader of the scene language: its tokens by POV-Ray's rules, the
// names a scene gives found where POV-Ray looks, and the scenes whose
// picture depends on files (never cached).
#include "preview/scene_names.hpp"
#include "preview/scene_tokens.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

// The tokens as "type:text" words, for a table of expected readings.
std::string reading(std::string_view text) {
    std::string out;
    for (const SceneToken& t : sceneTokens(text)) {
        if (!out.empty()) out += ' ';
        switch (t.type) {
            case SceneToken::Type::Word: out += "w:"; break;
            case SceneToken::Type::Directive: out += "#:"; break;
            case SceneToken::Type::String: out += "s:"; break;
            case SceneToken::Type::Number: out += "n:"; break;
            default: out += "c:"; break;
        }
        out += t.text;
    }
    return out;
}

TEST(SceneTokens, ReadAsPovrayReadsThem) {
    struct Case {
        std::string text;
        std::string tokens;
    };
    const Case cases[] = {
        {"sphere { <0, 1.5e2, -.5>, 1 }", "w:sphere c:{ c:< n:0 c:, n:1.5e2 c:, c:- n:.5 c:> c:, n:1 c:}"},
        {"// a comment\nbox", "w:box"},
        {"// a comment a lone CR ends\rbox", "w:box"},
        {"/* outer /* inner */ still a comment */ box", "w:box"},
        {"#  include \"a.inc\"", "#:include s:\"a.inc\""},
        {"#\r\n/* x */ // y\n\x1a declare A = 1;", "#:declare w:A c:= n:1 c:;"},
        {"#\x1ainclude", "#:include"},
        {"\"a // not a comment\" b", "s:\"a // not a comment\" w:b"},
        {"\"one \\\" string\" c", "s:\"one \\\" string\" w:c"},
        {"\"over\nlines\"", "s:\"over\nlines\""},
        {"\"unclosed", "s:\"unclosed"},
        {"# 3", "#: n:3"},
        {"a\x1a\x0c\x0b b", "w:a w:b"},
    };
    for (const Case& c : cases) EXPECT_EQ(reading(c.text), c.tokens) << c.text;
}

TEST(SceneTokens, CommentsReadAsTextOnRequest) {
    EXPECT_EQ(sceneTokens("// include\nbox", true).size(), 4u);  // '/', '/', include, box
}

TEST(SceneTokens, StringValuesUndoEscapes) {
    EXPECT_EQ(stringValue("\"plain.inc\"").value, "plain.inc");
    EXPECT_TRUE(stringValue("\"plain.inc\"").plain);
    EXPECT_EQ(stringValue("\"a\\\"b\\\\c\\n\"").value, "a\"b\\c\n");
    EXPECT_FALSE(stringValue("\"a\\nb\"").plain);
    EXPECT_TRUE(stringValue("\"a\"").closed);
    EXPECT_FALSE(stringValue("\"a").closed);
    EXPECT_FALSE(stringValue("\"a\\\"").closed);
    EXPECT_TRUE(stringValue("\"a\\\\\"").closed);
}

// A working folder and a stand-in for POV-Ray's own library.
class SceneNames : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeBytes(work() / "mine.inc", "#declare C = 1;");
        fs::create_directory(work() / "maps");
        test::writeBytes(work() / "maps" / "wood.png", "x");
        fs::create_directory(stock());
        test::writeBytes(stock() / "colors.inc", "#declare Red = rgb x;");
        test::writeBytes(stock() / "timrom.ttf", "x");
        fs::create_symlink("/proc/self/cwd", work() / "here");
        fs::create_symlink(stock() / "colors.inc", work() / "stock-colours.inc");
    }
    fs::path work() const { return dir_.path() / "work"; }
    fs::path stock() const { return dir_.path() / "stock"; }
    FileSearch search() const { return {work(), {stock()}, {stock()}}; }
    bool depends(const std::string& scene) const { return pictureDependsOnFiles(scene, search()); }

    test::TempFolder dir_;
    bool made_ = fs::create_directory(dir_.path() / "work");
};

TEST_F(SceneNames, ResolvedWherePovrayLooks) {
    NameResolver names(search());
    using Kind = ResolvedName::Kind;
    struct Case {
        std::string name;
        Kind kind;
    };
    const Case cases[] = {
        {"mine.inc", Kind::Other},
        {"mine", Kind::Other},  // #include "mine" opens mine.inc
        {"maps/wood", Kind::Other},
        {"lib/maps/wood.png", Kind::Other},  // through the render folder's link
        {"./lib/mine.inc", Kind::Other},
        {"colors.inc", Kind::OfLibrary},
        {"colors", Kind::OfLibrary},
        {(stock() / "colors.inc").string(), Kind::OfLibrary},
        {"stock-colours.inc", Kind::OfLibrary},  // a link into the library
        {(work() / "mine.inc").string(), Kind::Other},
        {"lib/colors.inc", Kind::NotFound},
        {"none.inc", Kind::NotFound},
        {"", Kind::NotFound},
        {".", Kind::NotFound},
        {"/proc/self/cwd/lib/mine.inc", Kind::CannotTell},  // POV-Ray's folder there, the program's here
        {"here/lib/mine.inc", Kind::CannotTell},           // the same through a link
        {"/dev/fd/0", Kind::CannotTell},
        {"../mine.inc", Kind::CannotTell},         // beside the render's own folder
        {"preview.pov", Kind::CannotTell},         // the scene itself
        {std::string("a\0b", 3), Kind::CannotTell},
    };
    for (const Case& c : cases) EXPECT_EQ(names.resolve(c.name).kind, c.kind) << c.name;
    // A folder of the library path that is not POV-Ray's own (the user's,
    // named in their settings): its files are like the working folder's.
    NameResolver usersOwn({work(), {}, {stock()}});
    EXPECT_EQ(usersOwn.resolve("colors.inc").kind, Kind::Other);
}

TEST_F(SceneNames, PicturesThatDependOnFilesAreTold) {
    struct Case {
        std::string scene;
        bool depends;
    };
    const Case cases[] = {
        // Names written out: only the working folder's files count.
        {"#include \"colors.inc\"\r\nsphere { 0, 1 }\r\n", false},
        {"#include \"mine.inc\"\r\n", true},
        {"#include \"mine\"\r\n", true},
        {"image_map { png \"maps/wood\" }", true},
        {"image_map { png \"lib/maps/wood.png\" }", true},
        {"text { ttf \"timrom.ttf\" \"mine.in\" 1, 0 }", false},
        {"#debug \"a \\\"mine.inc\\\" in quotes\"", false},
        {"#debug \"two\\nlines\"", false},
        {"#include \"mine.inc", true},
        {"\"\" \".\" \"..\"", false},
        {"#declare included = 1;\n#include \"colors.inc\"", false},
        {"height_field { function 20, 20 { x } }", false},
        {"// a word on ppm or png pictures\nsphere { 0, 1 }", false},
        // Names through an expression.
        {"#include concat(\"mi\", \"ne.inc\")", true},
        {"#declare F = \"colors.inc\";\n# include F", true},
        {"#fopen F concat(\"da\", \"ta.txt\") read", true},
        {"#fopen F \"none.txt\" read", false},
        {"image_map { ppm concat(\"a\", \".ppm\") }", true},
        {"#declare P = \"none.ppm\";\nimage_map { ppm P }", true},
        {"image_map { P }", true},
        {"text { ttf F \"a\" 1, 0 }", true},
        {"media { density { density_file df3 concat(\"a\", \"b\") } }", true},
        {"#if (file_exists(\"none.png\")) #end", true},
        // A directive made by a macro, a blank or a comment POV-Ray reads.
        {"#macro K() fopen #end\n# K() F concat(\"a\", \"b\") read", true},
        {"// a note a lone CR ends\r#include concat(\"a\", \"b\")", true},
        {"#\x1ainclude concat(\"a\", \"b\")", true},
        {"/* a /* nested */ comment */ #include concat(\"a\", \"b\")", true},
        // Paths the program cannot follow as POV-Ray does.
        {"image_map { png \"/proc/self/cwd/lib/maps/wood.png\" }", true},
        {"image_map { png \"here/lib/maps/wood.png\" }", true},
        {"#include \"../mine.inc\"", true},
    };
    for (const Case& c : cases) EXPECT_EQ(depends(c.scene), c.depends) << c.scene;
}

TEST(SceneNamesOfPovray, LibraryPathsFromItsSettings) {
    test::TempFolder dir;
    test::writeBytes(dir.path() / "povray.ini",
                     "; Library_Path=\"/not/this\"\nLibrary_Path=\"/usr/share/povray-3.7/include\"\n"
                     "+L/opt/more\r\nlibrary_path = /opt/third\n");
    // This test's own settings file, and a home without one.
    const std::string oldHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("POVINI", (dir.path() / "povray.ini").c_str(), 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    const std::vector<fs::path> paths = povrayLibraryPaths();
    ::unsetenv("POVINI");
    ::setenv("HOME", oldHome.c_str(), 1);
    ASSERT_GE(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/usr/share/povray-3.7/include");
    EXPECT_EQ(paths[1], "/opt/more");
    EXPECT_EQ(paths[2], "/opt/third");
}

}  // namespace
}  // namespace halvorin
