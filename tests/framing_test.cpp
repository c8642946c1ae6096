// The F2 scene: what a snippet is read as, the scene text around it, and
// POV-Ray's problems told at the user's own lines; with POV-Ray, that every
// kind of snippet visibly changes its picture and that a parse error names
// the snippet's line.
#include "picture/difference.hpp"
#include "preview/framing.hpp"
#include "preview/povray_render.hpp"
#include "sysio/scene_insert.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

// The tests read the real header and snippets from the source tree, so an edit to a file under
// library can change results here. The render tests hand the same folder to PovrayRender.
const fs::path kLibrary = fs::path(HALVORIN_SOURCE_DIR) / "library";

// Gives the file's raw bytes. Where a snippet is meant, the tests pass the result through
// linesAsInserted first, so that they frame the text as an insert would write it; the header is
// used as read.
std::string libraryFile(const std::string& name) { return test::readBytes(kLibrary / name); }

// One row of the table below. Balance has no column because every row must come out balanced, the
// empty snippet included.
struct TraitsCase {
    const char* what;
    const char* snippet;
    SnippetKind kind;
    // Independent of kind: a lamp inside a union or beside an object leaves the kind at Object and
    // sets this flag, while fog with a light is Mixed and sets it too.
    bool bringsLight;
};

// The rows fix what counts towards the kind. Words in comments, in strings and in the body of a
// macro that is never called do not, and a plain #declare beside an object does not change the
// kind. An object that is only declared stays Declarations, but the same declaration as
// Scene_Object followed by Scene_Place() is Object. Cameras, skies and lights count even when only
// declared. Two different kinds together give Mixed, except that an object with a light stays
// Object.
TEST(SnippetTraits, KindFromTheWordsAtTheTopLevel) {
    const TraitsCase cases[] = {
        {"an object", "sphere { 0, 1 pigment { color Red } }", SnippetKind::Object, false},
        {"objects made by a loop", "#for (I, 0, 3)\r\n  box { I, I + 1 }\r\n#end\r\n", SnippetKind::Object, false},
        {"a declared value, then an object", "#declare R = seed(4);\r\nsphere { 0, rand(R) }", SnippetKind::Object,
         false},
        {"an object with a lamp in it", "union { sphere { 0, 1 } light_source { 2, 1 } }", SnippetKind::Object, true},
        {"an object and a light beside it", "sphere { 0, 1 }\r\nlight_source { 2, 1 }", SnippetKind::Object, true},
        {"a macro's object", "object { Round_Box(0, 1, 0.1, 0) }", SnippetKind::Object, false},
        {"an object after an include", "#include \"shapes2.inc\"\r\nobject { Dodecahedron }", SnippetKind::Object,
         false},
        {"an object after a message", "#debug \"a box\\n\"\r\n#debug concat(\"x\", str(1, 0, 0))\r\nbox { 0, 1 }",
         SnippetKind::Object, false},
        {"a light", "light_source { <0, 5, 0> color White spotlight point_at 0 }", SnippetKind::Light, true},
        {"a sky declared", "#declare Scene_Sky = sky_sphere { S_Cloud2 }", SnippetKind::Sky, false},
        {"a background", "background { color Blue }", SnippetKind::Sky, false},
        {"a camera declared", "#declare Scene_Camera = camera { location <0, 9, -9> look_at 0 }",
         SnippetKind::Camera, false},
        {"a camera placed", "camera { location <0, 9, -9> look_at 0 }", SnippetKind::Camera, false},
        {"fog", "fog { distance 30 color Gray }", SnippetKind::Atmosphere, false},
        {"a rainbow", "rainbow { angle 42 width 5 direction z color_map { [0 rgbt 1] [1 rgbt 1] } }",
         SnippetKind::Atmosphere, false},
        {"atmospheric media", "media { scattering { 1, 0.1 } }", SnippetKind::Atmosphere, false},
        {"radiosity", "global_settings { radiosity { count 60 } }", SnippetKind::Settings, false},
        {"nothing", "", SnippetKind::Declarations, false},
        {"only comments naming objects", "// sphere { }\r\n/* box { /* light_source */ } */\r\n",
         SnippetKind::Declarations, false},
        {"only #declares", "#declare A = 1;\r\n#declare B = <1, 2, 3>;\r\n#local C = texture { T_Gold_3C }\r\n",
         SnippetKind::Declarations, false},
        {"a declared object, never placed", "#declare Vase = sphere { 0, 1 }", SnippetKind::Declarations, false},
        {"a macro that is never called", "#macro M(A)\r\n  #if (A) sphere { 0, A } #end\r\n#end\r\n",
         SnippetKind::Declarations, false},
        {"a string naming a camera", "#debug \"camera { }\"\r\n#include \"shapes.inc\"\r\n#version 3.7;\r\n",
         SnippetKind::Declarations, false},
        {"an object and a camera", "sphere { 0, 1 }\r\n#declare Scene_Camera = camera { location -9 look_at 0 }",
         SnippetKind::Mixed, false},
        {"fog and a light", "fog { distance 9 }\r\nlight_source { 2, 1 }", SnippetKind::Mixed, true},
        {"an object handed to the header", "#declare Scene_Object = sphere { y, 1 }\r\nScene_Place()\r\n",
         SnippetKind::Object, false},
        {"a lamp handed to the header", "#declare Scene_Object = box { 0, 1 }\r\n"
         "#declare Scene_Object_Light = light_source { y, 1 }\r\nScene_Place()\r\n", SnippetKind::Object, true},
        {"a material handed to the header", "#declare Scene_Texture = texture { T_Gold_3C }\r\nScene_Dress()\r\n",
         SnippetKind::Declarations, false},
        {"a light set declared", "#declare Scene_Light = union { light_source { y, 1 } light_source { x, 1 } }",
         SnippetKind::Light, true},
    };
    for (const TraitsCase& c : cases) {
        const SnippetTraits traits = snippetTraits(c.snippet);
        EXPECT_EQ(traits.kind, c.kind) << c.what;
        EXPECT_EQ(traits.bringsLight, c.bringsLight) << c.what;
        EXPECT_TRUE(traits.balanced) << c.what;
    }
}

// Declaring a thing and placing it are separate flags, and each half of the test checks that one
// does not set the other. The names reported are those a declaration gives, so that a snippet
// which draws nothing by itself can still be shown.
TEST(SnippetTraits, CamerasSkiesAndDeclaredThingsAreNamed) {
    const SnippetTraits declared = snippetTraits(
        "#declare Scene_Camera = camera { location -9 look_at 0 }\r\n#declare Scene_Sky = sky_sphere { S_Cloud2 }\r\n");
    EXPECT_TRUE(declared.declaresCamera && declared.declaresSky);
    EXPECT_FALSE(declared.placesCamera || declared.placesSky);
    // A background counts as a placed sky, just as a sky_sphere does when the kind is chosen.
    const SnippetTraits placed = snippetTraits("camera { location -9 look_at 0 }\r\nbackground { Blue }\r\n");
    EXPECT_TRUE(placed.placesCamera && placed.placesSky);
    EXPECT_FALSE(placed.declaresCamera || placed.declaresSky);

    // Leg is both declared and used inside Table, yet the later declaration wins: Table is the one
    // reported.
    const SnippetTraits objects = snippetTraits("#declare Leg = cylinder { 0, y, 0.1 }\r\n"
                                                "#declare Table = union { object { Leg } box { 0, 1 } }\r\n");
    EXPECT_EQ(objects.declaredObject, "Table") << "the last object declared";
    // N is declared after Shiny but is a plain number, not a look, so it must not take Shiny's
    // place.
    const SnippetTraits look = snippetTraits("#declare Shiny = finish { phong 1 }\r\n#declare N = 3;\r\n");
    EXPECT_EQ(look.declaredLook, "Shiny");
    EXPECT_EQ(look.declaredLookKeyword, "finish");
    // The value starts with rgb and holds no color keyword; it is still reported under color.
    EXPECT_EQ(snippetTraits("#declare Tone = rgb <1, 0.5, 0>;").declaredLookKeyword, "color");

    // What the header's macros take is shown through them, not as a
    // declared object or look of the snippet's own.
    const SnippetTraits handed = snippetTraits("#declare Scene_Object = sphere { y, 1 }\r\nScene_Place()\r\n");
    // Scene_Place() is what makes the object placed here, though no object stands at the top
    // level. The name must stay empty, or the same object would count a second time as one of the
    // snippet's own.
    EXPECT_TRUE(handed.placesObject);
    EXPECT_FALSE(handed.dresses);
    EXPECT_EQ(handed.declaredObject, "");
    const SnippetTraits dressing = snippetTraits("#declare Scene_Finish = finish { phong 1 }\r\nScene_Dress()\r\n");
    EXPECT_TRUE(dressing.dresses);
    EXPECT_FALSE(dressing.placesObject);
    EXPECT_EQ(dressing.declaredLook, "");
    // No macro call is needed for Scene_Light: declaring it is enough to set the flag, and a light
    // source is not reported as a declared object.
    const SnippetTraits lights = snippetTraits("#declare Scene_Light = light_source { y, 1 }\r\n");
    EXPECT_TRUE(lights.declaresLight);
    EXPECT_EQ(lights.declaredObject, "");
}

TEST(SnippetTraits, BracesThatDoNotPairUp) {
    // Three ways to fail: a brace never closed, one closed too often, and a closing brace that
    // comes before any opening one.
    for (const char* snippet : {"sphere { 0, 1", "sphere { 0, 1 } }", "} sphere { 0, 1 {"}) {
        EXPECT_FALSE(snippetTraits(snippet).balanced) << snippet;
    }
    // Braces in a line comment or in a string are text and take no part in the pairing.
    EXPECT_TRUE(snippetTraits("sphere { 0, 1 } // {\r\n#debug \"}\"\r\n").balanced);
}

// The header comes first, byte for byte, and the snippet stands unchanged
// on the line the scene says, whatever its kind.
TEST(FramedScene, HeaderAndSnippetAreKeptByteForByte) {
    const std::string header = libraryFile("NEWPOV.POV");
    // Every text starts with an empty string, so without this check a header that came back empty
    // would let the starts_with below pass for nothing.
    ASSERT_FALSE(header.empty());
    for (const char* name : {"SPHERE.DEF", "LPOINT.DEF", "SKYCLOUD.DEF", "CAMWIDE.DEF", "FOG.DEF", "RADIOS.DEF"}) {
        const std::string snippet = linesAsInserted(libraryFile(std::string("DEF/") + name));
        const FramedScene scene = frameSnippet(header, snippet);
        EXPECT_TRUE(scene.text.starts_with(header)) << name;
        std::size_t at = 0;
        for (int line = 1; line < scene.firstSnippetLine; ++line) at = scene.text.find('\n', at) + 1;
        // Only as many bytes as the snippet has are compared, so text that the scene adds after it
        // does not matter here.
        EXPECT_EQ(scene.text.compare(at, snippet.size(), snippet), 0) << name;
        // Both counts are numbers of line feeds. placeProblem relies on them to tell which part of
        // the scene a line belongs to.
        EXPECT_EQ(scene.snippetLines, static_cast<int>(std::count(snippet.begin(), snippet.end(), '\n'))) << name;
        EXPECT_EQ(scene.headerLines, static_cast<int>(std::count(header.begin(), header.end(), '\n'))) << name;
    }
}

// One brace of the snippet is left open, so anything added after it would be read as part of the
// sphere. With nothing added, POV-Ray meets the end of the file instead, which the render test for
// an object left open at the end expects.
TEST(FramedScene, UnpairedBracesEndTheScene) {
    const std::string snippet = "sphere { 0, 1\r\n  pigment { color Red }\r\n";
    const FramedScene scene = frameSnippet("#version 3.7;\r\n", snippet);
    EXPECT_TRUE(scene.text.ends_with(snippet));
}

TEST(PlaceProblem, TellsTheHeadersOrTheSnippetsLine) {
    FramedScene scene;
    scene.headerLines = 50;
    scene.firstSnippetLine = 80;
    scene.snippetLines = 4;
    // A problem is rewritten only if it names the scene file and a line number that falls in the
    // header, in the snippet or after it. Another file's name, a missing number or a message
    // without a place must come back unchanged.
    const struct {
        const char* problem;
        const char* placed;
    } cases[] = {
        {"File 'preview.pov' line 80: Parse Error: x", "line 1 of DEF\\S.DEF: Parse Error: x"},
        {"File 'preview.pov' line 83: Parse Error: x", "line 4 of DEF\\S.DEF: Parse Error: x"},
        {"File 'preview.pov' line 84: Parse Error: x", "after the last line of DEF\\S.DEF: Parse Error: x"},
        {"File 'preview.pov' line 12: Parse Error: x", "line 12 of NEWPOV.POV: Parse Error: x"},
        {"File 'preview.pov' line 50: Parse Error: x", "line 50 of NEWPOV.POV: Parse Error: x"},
        // The stage between them is the program's own: told as it is.
        {"File 'preview.pov' line 60: Parse Error: x", "File 'preview.pov' line 60: Parse Error: x"},
        {"File '/usr/share/povray/include/colors.inc' line 3: x", "File '/usr/share/povray/include/colors.inc' line 3: x"},
        {"File 'preview.pov' line : x", "File 'preview.pov' line : x"},
        {"Fatal error in renderer", "Fatal error in renderer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placeProblem(c.problem, scene, "preview.pov", "NEWPOV.POV", "DEF\\S.DEF"), c.placed) << c.problem;
    }
}

#if HALVORIN_RENDER_TESTS

// Runs one render to its end: it waits for output and reads it in turns until the job is done, and
// only then asks for the outcome. A failed render is returned like a finished one, so the caller
// has to check the kind.
RenderOutcome renderScene(const std::string& scene) {
    PovrayRender job(scene, RenderSettings{}, kLibrary.string());
    while (!job.done()) {
        job.waitForOutput(100);
        job.readOutput();
    }
    return job.outcome();
}

// For scenes that must render. The check is an EXPECT because gtest's ASSERT macros return without
// a value and cannot stand in a function that returns an image; after a failure the caller goes on
// with whatever picture the outcome holds.
Image picture(const std::string& scene) {
    const RenderOutcome outcome = renderScene(scene);
    EXPECT_EQ(outcome.kind, RenderOutcome::Kind::Picture) << outcome.message;
    return outcome.picture;
}

// One snippet of each kind changes a fifth of the picture or more against a
// snippet that draws nothing; the framed object takes a good part of its
// frame.
TEST(FramingRender, EachKindOfSnippetChangesThePictureVisibly) {
    const std::string header = libraryFile("NEWPOV.POV");
    // The baseline is the same header framed around an empty snippet, so a difference measured
    // against it comes from the snippet and the stage chosen for it.
    const Image nothing = picture(frameSnippet(header, "").text);
    const struct {
        const char* what;
        std::string snippet;
    } cases[] = {
        {"an object", libraryFile("DEF/SPHERE.DEF")},
        {"a light", libraryFile("DEF/LPOINT.DEF")},
        {"a sky", libraryFile("DEF/SKYCLOUD.DEF")},
        {"a camera", libraryFile("DEF/CAMWIDE.DEF")},
        {"a material, shown on a ball the header dresses", libraryFile("DEF/GOLD.DEF")},
        {"a finish, on that ball", libraryFile("DEF/FSHINY.DEF")},
        {"a set of lights that replaces the scene's", libraryFile("DEF/LSTUDIO.DEF")},
        {"a lamp the header places", libraryFile("DEF/LPOST.DEF")},
        {"only #declares: a texture", "#declare Test_Gold = texture { T_Gold_3C }\r\n"},
        {"only #declares: an object", "#declare Test_Vase = lathe { linear_spline 3, <0, 0>, <0.5, 0.5>, <0.2, 1.5>"
                                      " pigment { color rgb <0.2, 0.6, 0.3> } }\r\n"},
    };
    for (const auto& c : cases) {
        const std::string snippet = linesAsInserted(c.snippet);
        // An empty snippet would be the baseline itself. The ASSERT ends the whole test, so the
        // rows after it are not tried.
        ASSERT_FALSE(snippet.empty()) << c.what;
        const double share = changedShare(picture(frameSnippet(header, snippet).text), nothing);
        EXPECT_GE(share, 0.20) << c.what;
    }
    const std::string sphere = linesAsInserted(libraryFile("DEF/SPHERE.DEF"));
    // The comparison with the baseline also counts whatever the framing changes for an object.
    // Here both pictures are framed for the sphere and the second leaves the sphere out, so the
    // share that differs is the sphere's own.
    const double ownShare = changedShare(picture(frameSnippet(header, sphere).text),
                                         picture(frameSnippet(header, sphere, true).text));
    EXPECT_GE(ownShare, 0.15) << "the sphere against its frame alone";
}

// A material handed to the header's Scene_Dress() is shown on the framed
// ball in the middle of the picture: a red pigment makes it red.
TEST(FramingRender, AMaterialIsShownOnTheFramedBall) {
    const std::string header = libraryFile("NEWPOV.POV");
    const Image red = picture(
        frameSnippet(header, "// Red.\r\n#declare Scene_Pigment = pigment { color rgb <1, 0, 0> }\r\nScene_Dress()\r\n").text);
    // Integer halves give one pixel at the centre, where the framed ball is expected to be.
    const Rgb middle = red.at(red.width / 2, red.height / 2);
    // Red must clearly lead, not just be largest: with green at 30 it has to exceed 100. A grey
    // pixel, with equal channels, fails at any brightness, and so does a black one, since 0 is not
    // above 40.
    EXPECT_GT(middle.r, 2 * middle.g + 40);
    EXPECT_GT(middle.r, 2 * middle.b + 40);
}

// The same scene text with the real POV-Ray: its complaint is told at the
// snippet's (or the header's) own line.
TEST(FramingRender, ParseErrorsNameTheSnippetsOwnLine) {
    const std::string header = libraryFile("NEWPOV.POV");
    const struct {
        const char* what;
        // Each row carries its own header because the last one puts the mistake there, in a header
        // of two lines, while the others use the library's.
        std::string header;
        const char* snippet;
        // Only the start of the told problem. Most rows stop after "Parse Error:" and leave
        // POV-Ray's wording open; the two about an unclosed object also fix which token it met.
        const char* told;
    } cases[] = {
        {"an unknown colour in an object", header, "sphere { 0, 1\r\n  pigment { color Nonesuch }\r\n}\r\n",
         "line 2 of DEF\\TEST.DEF: Parse Error:"},
        {"an object left open", header, "sphere { 0, 1\r\n  pigment { color Red }\r\nbox { 1 2 }\r\n",
         "line 3 of DEF\\TEST.DEF: Parse Error: No matching } in 'sphere', box found instead"},
        {"an object left open at the end", header, "sphere { 0, 1\r\n  pigment { color Red }\r\n",
         "line 2 of DEF\\TEST.DEF: Parse Error: No matching } in 'sphere', End of File found"},
        {"a light", header, "// a lamp\r\nlight_source { <0, 5, 0> color Nonesuch }\r\n",
         "line 2 of DEF\\TEST.DEF: Parse Error:"},
        {"a camera", header, "#declare Scene_Camera = camera {\r\n  location <0, 1, -5>\r\n  look_at <0, 1, Nonesuch>\r\n}\r\n",
         "line 3 of DEF\\TEST.DEF: Parse Error:"},
        {"the header", "#version 3.7;\r\n#declare A = Nonesuch;\r\n", "sphere { 0, 1 }\r\n",
         "line 2 of NEWPOV.POV: Parse Error:"},
    };
    for (const auto& c : cases) {
        const FramedScene scene = frameSnippet(c.header, c.snippet);
        const RenderOutcome outcome = renderScene(scene.text);
        // Without a failed render there is no message to place, so the test stops here.
        ASSERT_EQ(outcome.kind, RenderOutcome::Kind::Failed) << c.what;
        const std::string told =
            placeProblem(outcome.message, scene, kPreviewSceneName, "NEWPOV.POV", "DEF\\TEST.DEF");
        EXPECT_TRUE(told.starts_with(c.told)) << c.what << ": " << told;
    }
}

#endif  // HALVORIN_RENDER_TESTS

}  // namespace
}  // namespace halvorin
