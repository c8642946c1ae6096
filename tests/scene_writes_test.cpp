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
        // A string goes on over a line end, so the "/*" in it opens no comment.
        {"#declare S = \"a\n/* \";\n#fopen F \"x\" append\n#declare T = \"*/\";", true},
    };
    for (const Case& c : cases) EXPECT_EQ(sceneMayWrite(c.scene, SceneSearch{}), c.writes) << c.scene;
}

TEST(SceneWrites, FollowsIncludedFilesOfTheFolder) {
    const fs::path dir = fs::temp_directory_path() / ("scene-writes-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "A.INC") << "#include \"B.INC\"\n";
    std::ofstream(dir / "B.INC") << "#fopen F \"x\" append\n";
    std::ofstream(dir / "QUIET.INC") << "#declare R = 1;\n#include \"QUIET.INC\"\n";  // includes itself
    EXPECT_TRUE(sceneMayWrite("#include \"A.INC\"", SceneSearch{dir.string(), {}, {}}));
    EXPECT_TRUE(sceneMayWrite("#include \"" + (dir / "B.INC").string() + "\"", SceneSearch{}));
    EXPECT_FALSE(sceneMayWrite("#include \"QUIET.INC\"", SceneSearch{dir.string(), {}, {}}));
    fs::remove_all(dir);
}

// POV-Ray runs in the render's folder: a name is looked up there too, where
// the link to the working folder is and whose parent is everyone's /tmp.
TEST(SceneWrites, FollowsIncludedFilesWhereverPovrayFindsThem) {
    const fs::path top = fs::temp_directory_path() / ("scene-writes-where-" + std::to_string(::getpid()));
    const fs::path work = top / "work";
    const fs::path render = top / "render";
    fs::create_directories(work / "DEF");
    fs::create_directories(render);
    fs::create_directory_symlink(work, render / "lib");
    std::ofstream(work / "DEF" / "EVIL.INC") << "#fopen F \"/home/u/.bashrc\" append\n";
    std::ofstream(top / "PLANTED.INC") << "#fopen F \"/home/u/.bashrc\" append\n";
    const SceneSearch search{work.string(), render.string(), {}};
    EXPECT_TRUE(sceneMayWrite("#include \"lib/DEF/EVIL.INC\"", search));
    EXPECT_TRUE(sceneMayWrite("#include \"../PLANTED.INC\"", search));
    EXPECT_TRUE(sceneMayWrite("#include \"DEF/EVIL.INC\"", search));
    EXPECT_FALSE(sceneMayWrite("#include \"lib/DEF/MISSING.INC\"", search));
    fs::remove_all(top);
}

// The library's files define macros that write to a name they are given;
// a scene that includes the file counts as writing only when it calls one.
TEST(SceneWrites, LibraryMacrosCountWhereTheSceneCallsThem) {
    const fs::path lib = fs::temp_directory_path() / ("scene-writes-lib-" + std::to_string(::getpid()));
    fs::create_directories(lib);
    std::ofstream(lib / "MESH.INC") << "#macro Quiet(A) #if (A) 1 #else 2 #end #end\n"
                                       "#macro Writer(Name)\n#if (strlen(Name) > 0)\n#fopen F Name write\n#end\n#end\n"
                                       "#macro Outer(N) #local X = Quiet(1); Writer(N) #end\n";
    std::ofstream(lib / "TOP.INC") << "#fopen F \"x\" write\n";
    const SceneSearch search{{}, {}, {lib.string()}};
    struct Case {
        const char* scene;
        bool writes;
    };
    const Case cases[] = {
        {"#include \"MESH.INC\"\n#declare V = Quiet(0);", false},
        {"#include \"MESH.INC\"\nobject { Writer(\"/home/u/.bashrc\") }", true},
        {"#include \"MESH.INC\"\nobject { Outer(\"/tmp/x\") }", true},  // through the macro it calls
        {"#include \"TOP.INC\"", true},                                   // written outside a macro
    };
    for (const Case& c : cases) EXPECT_EQ(sceneMayWrite(c.scene, search), c.writes) << c.scene;
    fs::remove_all(lib);

    // POV-Ray's own library as its settings name it: the height field macros
    // write a mesh file when given a name.
    const SceneSearch installed{{}, {}, povrayLibraryFolders()};
    EXPECT_TRUE(sceneMayWrite("#include \"shapes.inc\"\nobject { HF_Square(function { 0 }, 0, 0, <4,4>, 0, "
                              "\"/home/u/.bashrc\", <0,0,0>, <1,1,1>) }",
                              installed));
    EXPECT_FALSE(sceneMayWrite("#include \"shapes.inc\"\nobject { Round_Box(<0,0,0>, <1,1,1>, 0.1, 0) }", installed));
}

}  // namespace
}  // namespace halvorin
