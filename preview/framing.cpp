// The F2 scene: what the snippet's words place in a scene, and the scene text
// (framing.inc, built in) that frames an object or stages everything else.
#include "preview/framing.hpp"
#include "preview/framing_text.hpp"
#include "preview/scene_tokens.hpp"

#include "base/fatal.hpp"
#include "sysio/scene_insert.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace halvorin {

namespace {

// ---- The snippet's words ----

using Token = SceneToken;

// The order is shared with the kinds array in traits(), and kPlacedCount, being last, sizes that
// array and placed_. A new value goes before it and needs its kind at the same position.
enum Placed { kObject, kLight, kSky, kCamera, kAtmosphere, kSettings, kPlacedCount };

class SnippetReader {
public:
    explicit SnippetReader(std::string_view snippet) : tokens_(sceneTokens(snippet)) {}

    SnippetTraits traits() {
        int depth = 0;
        for (const Token& t : tokens_) {
            if (t.type == Token::Type::Word && t.text == "light_source") traits_.bringsLight = true;
            if (t.type == Token::Type::Open) ++depth;
            if (t.type == Token::Type::Close && --depth < 0) traits_.balanced = false;
        }
        if (depth != 0) traits_.balanced = false;
        while (at_ < tokens_.size()) topLevel();
        if (traits_.declaresCamera) placed_[kCamera] = true;
        if (traits_.declaresSky) placed_[kSky] = true;
        if (traits_.declaresLight) placed_[kLight] = true;
        const auto count = std::count(placed_.begin(), placed_.end(), true);
        if (count == 0) {
            traits_.kind = SnippetKind::Declarations;
        } else if (placed_[kObject] && (count == 1 || (count == 2 && placed_[kLight]))) {
            traits_.kind = SnippetKind::Object;
        } else if (count > 1) {
            traits_.kind = SnippetKind::Mixed;
        } else {
            constexpr std::array<SnippetKind, kPlacedCount> kinds{SnippetKind::Object, SnippetKind::Light,
                                                                  SnippetKind::Sky,    SnippetKind::Camera,
                                                                  SnippetKind::Atmosphere, SnippetKind::Settings};
            traits_.kind = kinds[static_cast<std::size_t>(std::find(placed_.begin(), placed_.end(), true) -
                                                          placed_.begin())];
        }
        return traits_;
    }

private:
    bool is(Token::Type type) const { return at_ < tokens_.size() && tokens_[at_].type == type; }

    // Past a bracketed group starting at the current token (a brace or a
    // parenthesis), or past the current token when it opens none.
    void skipGroup() {
        if (!is(Token::Type::Open) && !is(Token::Type::OpenParen)) {
            // One token goes whenever one is left, which is what lets the loops around skipGroup()
            // end.
            if (at_ < tokens_.size()) ++at_;
            return;
        }
        int depth = 0;
        do {
            const Token::Type type = tokens_[at_].type;
            if (type == Token::Type::Open || type == Token::Type::OpenParen) ++depth;
            if (type == Token::Type::Close || type == Token::Type::CloseParen) --depth;
            ++at_;
        } while (depth > 0 && at_ < tokens_.size());
    }

    // A #declare's value: up to its semicolon, the end of its block, or the
    // next directive.
    void skipValue() {
        while (at_ < tokens_.size()) {
            if (is(Token::Type::Semicolon)) {
                ++at_;
                return;
            }
            if (is(Token::Type::Directive)) return;
            if (is(Token::Type::Open)) {
                // In "#declare S = sphere { 0, 1 } object { S }" the value ends at the first
                // closing brace, and the word object is left for topLevel() to count as placed.
                skipGroup();
                // An expression may go on after a parenthesis, not after a block.
                if (!is(Token::Type::Semicolon)) return;
                continue;
            }
            skipGroup();
        }
    }

    // Starts at 1 for the #macro already read, then counts the directives that need an #end; the
    // macro's name and parameters pass by as ordinary tokens. Nothing inside is noted as placed or
    // declared, since a macro's body does nothing until it is called.
    void skipMacroBody() {
        int nesting = 1;
        while (at_ < tokens_.size() && nesting > 0) {
            const Token& t = tokens_[at_++];
            if (t.type != Token::Type::Directive) continue;
            static constexpr std::array<std::string_view, 6> kOpeners{"if", "ifdef", "ifndef", "for", "while", "switch"};
            if (t.text == "macro" || std::find(kOpeners.begin(), kOpeners.end(), t.text) != kOpeners.end()) ++nesting;
            if (t.text == "end") --nesting;
        }
    }

    void noteDeclared(std::string_view name, std::string_view first) {
        static constexpr std::array<std::string_view, 34> kObjects{
            "sphere",   "box",           "cone",          "cylinder",     "torus",         "plane",  "disc",
            "blob",     "mesh",          "mesh2",         "union",        "merge",         "difference",
            "intersection", "lathe",     "sor",           "prism",        "superellipsoid", "sphere_sweep",
            "text",     "height_field",  "julia_fractal", "isosurface",   "parametric",    "bicubic_patch",
            "polygon",  "triangle",      "smooth_triangle", "quadric",    "cubic",         "quartic",
            "poly",     "ovus",          "object"};
        static constexpr std::array<std::string_view, 5> kLooks{"texture", "pigment", "finish", "normal", "material"};
        static constexpr std::array<std::string_view, 7> kColours{"color", "colour", "rgb", "rgbf", "rgbt", "rgbft", "srgb"};
        // What the header's macros and footer take is shown through them.
        static constexpr std::array<std::string_view, 10> kTaken{
            "Scene_Camera", "Scene_Sky",     "Scene_Light",   "Scene_Object",  "Scene_Object_Light",
            "Scene_Material", "Scene_Texture", "Scene_Pigment", "Scene_Normal", "Scene_Finish"};
        if (name.empty() || std::find(kTaken.begin(), kTaken.end(), name) != kTaken.end()) return;
        if (std::find(kObjects.begin(), kObjects.end(), first) != kObjects.end()) {
            traits_.declaredObject = name;
        } else if (std::find(kLooks.begin(), kLooks.end(), first) != kLooks.end()) {
            traits_.declaredLook = name;
            traits_.declaredLookKeyword = first;
        } else if (std::find(kColours.begin(), kColours.end(), first) != kColours.end()) {
            traits_.declaredLook = name;
            traits_.declaredLookKeyword = "color";
        }
    }

    void directive(std::string_view name) {
        if (name == "declare" || name == "local") {
            std::string_view declared;
            if (is(Token::Type::Word)) {
                declared = tokens_[at_].text;
                if (declared == "Scene_Camera") traits_.declaresCamera = true;
                if (declared == "Scene_Sky") traits_.declaresSky = true;
                if (declared == "Scene_Light") traits_.declaresLight = true;
                ++at_;
            }
            while (is(Token::Type::OpenParen) || (at_ < tokens_.size() && tokens_[at_].text == "[")) {
                skipGroup();  // an array element's index, or the parenthesis of a tuple
                if (at_ < tokens_.size() && tokens_[at_].text == "]") ++at_;
            }
            if (is(Token::Type::Equals)) ++at_;
            if (is(Token::Type::Word)) noteDeclared(declared, tokens_[at_].text);
            skipValue();
        } else if (name == "macro") {
            skipMacroBody();
        } else if (name == "version") {
            while (at_ < tokens_.size() && !is(Token::Type::Semicolon) && !is(Token::Type::Directive)) ++at_;
        } else if (name == "debug" || name == "warning" || name == "error" || name == "include" || name == "undef" ||
                   name == "fclose") {
            if (is(Token::Type::Word) && at_ + 1 < tokens_.size() &&
                tokens_[at_ + 1].type == Token::Type::OpenParen) {
                ++at_;
            }
            skipGroup();
        } else if (name == "fopen") {
            for (int k = 0; k < 2 && is(Token::Type::Word); ++k) ++at_;  // the handle; the file is a string
            if (is(Token::Type::Word)) ++at_;                             // read, write or append
        } else if (is(Token::Type::OpenParen)) {
            skipGroup();  // the condition of #if, #while, #for, #switch, #case, #read, #write ...
        } else if (name == "default") {
            skipGroup();
        }
    }

    void topLevel() {
        const Token t = tokens_[at_++];
        switch (t.type) {
            case Token::Type::Directive: directive(t.text); return;
            case Token::Type::Word: break;
            case Token::Type::Open: --at_; skipGroup(); return;
            default: return;
        }
        const std::string_view w = t.text;
        if (w == "light_source") {
            placed_[kLight] = true;
        } else if (w == "sky_sphere" || w == "background") {
            placed_[kSky] = true;
            traits_.placesSky = true;
        } else if (w == "camera") {
            placed_[kCamera] = true;
            traits_.placesCamera = true;
        } else if (w == "fog" || w == "rainbow" || w == "media" || w == "atmosphere") {
            placed_[kAtmosphere] = true;
        } else if (w == "global_settings") {
            placed_[kSettings] = true;
        } else if (w == "Scene_Dress") {
            traits_.dresses = true;  // places nothing of its own
        } else {
            if (w == "Scene_Place") traits_.placesObject = true;
            placed_[kObject] = true;  // an object's keyword, a declared object, or a macro that makes one
        }
        if (is(Token::Type::OpenParen)) skipGroup();
        if (is(Token::Type::Open)) skipGroup();
    }

    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    std::array<bool, kPlacedCount> placed_{};
    SnippetTraits traits_;
};

// ---- The scene text ----

// A section of framing.inc: the lines after its "//@ NAME" line, up to the
// next section's. Empty when there is no such section, which the
// static_asserts below turn into a build error.
constexpr std::string_view framingSection(std::string_view name) {
    const std::string_view text = kFramingText;
    constexpr std::string_view kMark = "//@ ";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lineEnd = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, lineEnd - at);
        at = std::min(lineEnd + 1, text.size());
        if (line.starts_with(kMark) && line.substr(kMark.size()) == name) {
            std::size_t next = text.find("\n//@ ", at - 1);
            next = next == std::string_view::npos ? text.size() : next + 1;
            return text.substr(at, next - at);
        }
    }
    return {};
}

// Declared before the snippet: the standard stage and its parts.
constexpr std::string_view kStage = framingSection("stage");
// After an object's union: its bounds, then either the framed object or,
// for an object without bounds, one of the two ends below.
constexpr std::string_view kFrameObject = framingSection("frame-object");
constexpr std::string_view kUnboundedFloor = framingSection("unbounded-floor");
constexpr std::string_view kUnboundedWithLight = framingSection("unbounded-with-light");
static_assert(!kStage.empty() && !kFrameObject.empty() && !kUnboundedFloor.empty() && !kUnboundedWithLight.empty(),
              "framing.inc lacks a section");

// The snippet goes inside these braces, which lets kFrameObject measure all its parts as one
// object. Both openers end in a newline, so the snippet starts on a line of its own, as the line
// numbers require.
constexpr std::string_view kUnionOpen = "#declare Halvorin_Frame_Shown = union {\n";
constexpr std::string_view kLightGroupOpen = "light_group {\n";

// The object a material is shown on.
constexpr std::string_view kDressedBall = "#declare Scene_Object = sphere { <0, 1, 0>, 1 pigment { color rgb 0.8 } }\nScene_Place()\n";
// An object the header placed, framed where it stands.
constexpr std::string_view kPlacedShown = "#declare Halvorin_Frame_Shown = object { Scene_Pending translate Scene_Move }\n";

// Objects that bring a light of their own are lit by it and the header's
// light; others by the frame's lights alone.
std::string lit(bool bringsLight, std::string_view objects, std::string_view place, std::string_view reach) {
    if (bringsLight) return std::string(objects) + "#ifdef (Scene_Light) object { Scene_Light } #end\n";
    return std::string(kLightGroupOpen) + std::string(objects) + "  Halvorin_Frame_Lights(" + std::string(place) +
           ", " + std::string(reach) + ")\n  global_lights off\n}\n";
}

// Counts line ends, so "\n" and "\r\n" both count once and a last line without one does not count.
// For text that ends in a newline, the result plus 1 is the number of the line that comes next.
int linesIn(std::string_view text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

SnippetTraits snippetTraits(std::string_view snippet) { return SnippetReader(snippet).traits(); }

FramedScene frameSnippet(std::string_view header, std::string_view snippet, bool withoutObject) {
    const SnippetTraits traits = snippetTraits(snippet);
    FramedScene scene;
    scene.text = header;
    if (!scene.text.empty() && scene.text.back() != '\n') scene.text += "\r\n";
    scene.headerLines = linesIn(scene.text);
    scene.text += kStage;
    if (!traits.balanced) {
        scene.firstSnippetLine = linesIn(scene.text) + 1;
        scene.text += snippet;
        scene.snippetLines = linesIn(scene.text) - scene.firstSnippetLine + 1;
        return scene;
    }
    // Through the header's macros: an object it placed, or a material that
    // waits for an object and dresses a ball.
    const bool placed = traits.placesObject || (traits.dresses && traits.kind == SnippetKind::Declarations);
    bool object = traits.kind == SnippetKind::Object && !placed;
    // A light group holds light sources, not a union of them: a declared
    // Scene_Light lights the stage alone as the only light of the scene.
    const bool light = traits.kind == SnippetKind::Light && !traits.declaresLight;
    if (object) scene.text += kUnionOpen;
    if (light) scene.text += kLightGroupOpen;
    scene.firstSnippetLine = linesIn(scene.text) + 1;
    scene.text += snippet;
    if (!snippet.empty() && snippet.back() != '\n') scene.text += "\r\n";
    scene.snippetLines = linesIn(scene.text) - scene.firstSnippetLine + 1;

    if (object) scene.text += "}\n";
    if (placed) {
        if (!traits.placesObject) scene.text += kDressedBall;
        scene.text += kPlacedShown;
        object = true;
    }
    // A snippet of only #declares is shown by what it declares: its object
    // framed, or its texture on a ball.
    if (!placed && traits.kind == SnippetKind::Declarations && !traits.declaredObject.empty()) {
        scene.text += std::string(kUnionOpen) + "  object { " + traits.declaredObject + " }\n}\n";
        object = true;
    } else if (!placed && traits.kind == SnippetKind::Declarations && !traits.declaredLook.empty()) {
        const std::string& keyword = traits.declaredLookKeyword;
        std::string look = "  " + keyword + " { " + traits.declaredLook + " }\n";
        if (keyword == "finish" || keyword == "normal") look = "  pigment { color rgb 0.8 }\n" + look;
        scene.text += std::string(kUnionOpen) + "  sphere { <0, 1, 0>, 1\n  " + look + "  }\n}\n";
        object = true;
    }
    if (object) {
        scene.text += kFrameObject;
        scene.text += traits.bringsLight && !placed ? kUnboundedWithLight : kUnboundedFloor;
        const std::string shown = withoutObject ? "" : "  object { Halvorin_Frame_Shown }\n";
        scene.text += lit(traits.bringsLight, shown + "  object { Halvorin_Frame_Ground }\n", "Halvorin_Frame_Centre",
                          "Halvorin_Frame_Reach");
        return scene;
    }
    constexpr std::string_view kStageObjects = "  object { Halvorin_Frame_Tests }\n  object { Halvorin_Frame_Floor }\n";
    if (traits.declaresLight) {
        scene.text += "object { Scene_Light }\n" + std::string(kStageObjects);
    } else if (light) {
        // The snippet's lights alone light the stage.
        scene.text += std::string(kStageObjects) + "  global_lights off\n}\n";
    } else {
        scene.text += lit(traits.bringsLight, kStageObjects, "<0, 1, 1>", "8");
    }
    if (traits.declaresSky) {
        scene.text += "sky_sphere { Scene_Sky }\n";
    } else if (!traits.placesSky) {
        scene.text += "sky_sphere { Halvorin_Frame_Sky }\n";
    }
    if (traits.declaresCamera) {
        scene.text += "camera { Scene_Camera }\n";
    } else if (!traits.placesCamera) {
        scene.text += "camera { Halvorin_Frame_Camera }\n";
    }
    return scene;
}

ObjectScene objectScene(std::string_view header, std::string_view snippetFile, bool withoutObject) {
    ObjectScene scene;
    std::string inserted;
    try {
        inserted = linesAsInserted(snippetFile);
    } catch (const FatalError& failure) {
        scene.fault = failure.number();
        return scene;
    }
    scene.framed = frameSnippet(header, inserted, withoutObject);
    return scene;
}

std::string placeProblem(std::string_view problem, const FramedScene& scene, std::string_view sceneFile,
                         std::string_view headerName, std::string_view snippetName) {
    const std::string prefix = "File '" + std::string(sceneFile) + "' line ";
    // Problems placed in another file, such as an include, or nowhere at all pass through as they
    // are.
    if (!problem.starts_with(prefix)) return std::string(problem);
    std::size_t at = prefix.size();
    long line = 0;
    while (at < problem.size() && problem[at] >= '0' && problem[at] <= '9' && line < 1'000'000'000) {
        line = line * 10 + (problem[at++] - '0');
    }
    if (at == prefix.size()) return std::string(problem);
    const std::string_view rest = problem.substr(at);
    // For an empty snippet this is one less than firstSnippetLine, so no line falls in its range.
    const long lastSnippetLine = scene.firstSnippetLine + scene.snippetLines - 1;
    std::string place;
    if (line <= scene.headerLines) {
        place = "line " + std::to_string(line) + " of " + std::string(headerName);
    } else if (line >= scene.firstSnippetLine && line <= lastSnippetLine) {
        place = "line " + std::to_string(line - scene.firstSnippetLine + 1) + " of " + std::string(snippetName);
    } else if (line > lastSnippetLine) {
        place = "after the last line of " + std::string(snippetName);
    } else {
        return std::string(problem);
    }
    return place + std::string(rest);
}

}  // namespace halvorin
