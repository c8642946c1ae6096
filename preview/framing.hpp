// The scene F2 renders for one snippet: the header, the snippet exactly as
// Enter inserts it, and the program's own scene text around it. An object
// is framed: a camera looks at its bounds (POV-Ray's min_extent and
// max_extent, computed while the scene parses) and it stands on a neutral
// floor under a neutral sky. Anything else (a light, a sky, a camera, fog,
// settings, only #declares) is shown by its effect on a standard stage of
// test objects on a floor. An object handed to the header's Scene_Place()
// is framed where the header placed it; a material handed to Scene_Dress()
// is shown on a ball that the header dresses with it.
#pragma once

#include <string>
#include <string_view>

namespace halvorin {

// What a snippet puts into a scene, read from its words at the top level
// (outside braces, #declare values and #macro bodies).
enum class SnippetKind {
    Object,        // objects only (lights among them allowed)
    Light,         // light sources only
    Sky,           // a sky_sphere or background, or #declare Scene_Sky
    Camera,        // a camera, or #declare Scene_Camera
    Atmosphere,    // fog, rainbow, atmospheric media
    Settings,      // global_settings (radiosity, photons)
    Declarations,  // nothing placed: only #declares, macros, or nothing at all;
                   // a declared object is framed, a declared texture shown on a ball
    Mixed,         // more than one of these
};

struct SnippetTraits {
    SnippetKind kind = SnippetKind::Declarations;
    bool bringsLight = false;     // a light_source anywhere in it
    bool declaresCamera = false;  // #declare Scene_Camera = ...
    bool declaresSky = false;     // #declare Scene_Sky = ...
    bool declaresLight = false;   // #declare Scene_Light = ...
    bool placesObject = false;    // hands an object to the header's Scene_Place()
    bool dresses = false;         // hands a material to the header's Scene_Dress()
    bool placesCamera = false;    // a camera { } of its own
    bool placesSky = false;       // a sky_sphere { } or background { } of its own
    bool balanced = true;         // every { has its }, in order
    // The last object and the last texture, pigment, finish, normal,
    // material or colour the snippet #declares, with its keyword: what a
    // snippet of only #declares is shown by.
    std::string declaredObject;
    std::string declaredLook;
    std::string declaredLookKeyword;
};

SnippetTraits snippetTraits(std::string_view snippet);

struct FramedScene {
    std::string text;
    int headerLines = 0;       // the scene's lines 1 .. headerLines are the header's
    int firstSnippetLine = 0;  // the scene's line that holds the snippet's line 1
    int snippetLines = 0;
};

// The scene for F2. `snippet` is the snippet as inserted (its lines, each
// ending in CR LF). A snippet whose braces do not pair up ends the scene,
// so that POV-Ray's complaint names its own last line. withoutObject leaves the framed object out of the
// picture while its camera, floor and light stay: the frame alone, which
// the framing figures measure the object against.
FramedScene frameSnippet(std::string_view header, std::string_view snippet, bool withoutObject = false);

// The F2 scene of a snippet file: the header, the snippet exactly as Enter
// inserts it, and the framing. When Enter could not insert it (a line too
// long), fault is the insert's error number and the scene is empty.
struct ObjectScene {
    FramedScene framed;
    int fault = 0;
};
ObjectScene objectScene(std::string_view header, std::string_view snippetFile, bool withoutObject = false);

// POV-Ray's problem line with "File '<sceneFile>' line N" told as the place
// the user wrote: "line 3 of DEF\SPHERE.DEF", "line 12 of NEWPOV.POV", or
// "after the last line of DEF\SPHERE.DEF" for a problem POV-Ray meets in the
// framing after the snippet (an unclosed brace). Any other line is returned
// as it is.
std::string placeProblem(std::string_view problem, const FramedScene& scene, std::string_view sceneFile,
                         std::string_view headerName, std::string_view snippetName);

}  // namespace halvorin
