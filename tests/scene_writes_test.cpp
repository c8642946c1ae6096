// The scan for what a scene could write, used where POV-Ray cannot be
// confined: every way of writing found, reading and comments passed over,
// included files of the working folder followed.
#include "preview/scene_writes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

TEST(SceneWrites, FindsEveryWayOfWriting) {
    struct Case {
        const char* scene;
        bool writes;
    };
    const Case cases[] = {
        {"sphere { 0, 1 }", false},
        {"#fopen F \"out.txt\" write", true},
        {"#fopen F \"/home/u/.bashrc\" append\n#write (F, \"x\")", true},
        {"#  fopen F \"a.txt\" append", true},
        {"#fopen F \"in.txt\" read\n#read (F, V)", false},
        {"#fopen F \"read\" write", true},          // the name is no mode
        {"#fopen F concat(\"a\", \"b\") append", true},
        {"#fopen F Name", true},                    // no mode to be seen
        {"// #fopen F \"x\" write\nsphere { 0, 1 }", false},
        {"/* #fopen F \"x\" write /* nested */ still */ sphere { 0, 1 }", false},
        {"photons { count 100 save_file \"p.ph\" }", true},
        {"#include \"strings.inc\"\n#declare X = Parse_String(\"1\");", true},
        {"#declare N = \"colors.inc\";\n#include N", true},  // any file at all
        {"#include \"colors.inc\"", false},                  // POV-Ray's own
    };
    for (const Case& c : cases) EXPECT_EQ(sceneMayWrite(c.scene, ""), c.writes) << c.scene;
}

TEST(SceneWrites, FollowsIncludedFilesOfTheFolder) {
    const fs::path dir = fs::temp_directory_path() / ("scene-writes-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "A.INC") << "#include \"B.INC\"\n";
    std::ofstream(dir / "B.INC") << "#fopen F \"x\" append\n";
    std::ofstream(dir / "QUIET.INC") << "#declare R = 1;\n#include \"QUIET.INC\"\n";  // includes itself
    EXPECT_TRUE(sceneMayWrite("#include \"A.INC\"", dir.string()));
    EXPECT_TRUE(sceneMayWrite("#include \"" + (dir / "B.INC").string() + "\"", ""));
    EXPECT_FALSE(sceneMayWrite("#include \"QUIET.INC\"", dir.string()));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace halvorin
