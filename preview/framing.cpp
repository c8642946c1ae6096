// The F2 scene: a small reader of the snippet's words, and the scene text
// that frames an object or stages everything else.
#include "preview/framing.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace halvorin {

namespace {

// ---- The snippet's words ----

struct Token {
    // Other covers what the reader needs no type for: digits, operators and square brackets, one
    // character to a token. directive() tells the square brackets by their text.
    enum class Type { Word, Directive, Open, Close, OpenParen, CloseParen, Semicolon, Equals, String, Other };
    Type type;
    // A view into the snippet, not a copy, so the snippet's text must outlive its tokens.
    std::string_view text;
};

bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }

// The words, strings, directives and brackets of the scene language;
// comments (block comments may nest) are left out.
std::vector<Token> tokensOf(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            int nesting = 0;
            do {
                if (text.compare(i, 2, "/*") == 0) {
                    ++nesting;
                    i += 2;
                } else if (text.compare(i, 2, "*/") == 0) {
                    --nesting;
                    i += 2;
                } else {
                    ++i;
                }
            } while (nesting > 0 && i < n);
        } else if (c == '"') {
            const std::size_t start = i;
            for (++i; i < n && text[i] != '"'; ++i) {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the string. At the end of the text this can step past n, which the min below
                // brings back.
                if (text[i] == '\\') ++i;
            }
            i = std::min(i + 1, n);
            tokens.push_back({Token::Type::String, text.substr(start, i - start)});
        } else if (c == '#') {
            // Blanks may stand between # and its word: "#  declare" gives the token "declare". A #
            // with no word after it becomes a directive with an empty name, which matches none of
            // the names in directive().
            std::size_t at = i + 1;
            while (at < n && (text[at] == ' ' || text[at] == '\t')) ++at;
            std::size_t end = at;
            while (end < n && isWordChar(text[end])) ++end;
            tokens.push_back({Token::Type::Directive, text.substr(at, end - at)});
            i = std::max(end, i + 1);
        } else if (isWordStart(c)) {
            std::size_t end = i;
            while (end < n && isWordChar(text[end])) ++end;
            tokens.push_back({Token::Type::Word, text.substr(i, end - i)});
            i = end;
        } else {
            Token::Type type = Token::Type::Other;
            switch (c) {
                case '{': type = Token::Type::Open; break;
                case '}': type = Token::Type::Close; break;
                case '(': type = Token::Type::OpenParen; break;
                case ')': type = Token::Type::CloseParen; break;
                case ';': type = Token::Type::Semicolon; break;
                case '=': type = Token::Type::Equals; break;
                default: break;
            }
            if (type != Token::Type::Other || (c != ' ' && c != '\t' && c != '\r' && c != '\n')) {
                tokens.push_back({type, text.substr(i, 1)});
            }
            ++i;
        }
    }
    return tokens;
}

// The order is shared with the kinds array in traits(), and kPlacedCount, being last, sizes that
// array and placed_. A new value goes before it and needs its kind at the same position.
enum Placed { kObject, kLight, kSky, kCamera, kAtmosphere, kSettings, kPlacedCount };

// Sorts a snippet by what it places at the top level of the scene. at_ moves forward through the
// tokens, and each helper leaves it on the first token it has not dealt with; topLevel() hands on
// to directive() or steps over a whole block, so what stands inside braces does not count as
// placed. placed_ and traits_ gather the findings, so one reader serves one call of traits().
class SnippetReader {
public:
    explicit SnippetReader(std::string_view snippet) : tokens_(tokensOf(snippet)) {}

    // Makes two passes: the first over all tokens, for braces and lights at any depth, the second
    // from at_ for what is placed. A union with a light_source inside therefore counts as an
    // object, yet has bringsLight set.
    SnippetTraits traits() {
        int depth = 0;
        for (const Token& t : tokens_) {
            if (t.type == Token::Type::Word && t.text == "light_source") traits_.bringsLight = true;
            if (t.type == Token::Type::Open) ++depth;
            // Going below zero is caught on the way, since "} {" would otherwise end at depth 0
            // and pass for balanced.
            if (t.type == Token::Type::Close && --depth < 0) traits_.balanced = false;
        }
        if (depth != 0) traits_.balanced = false;
        while (at_ < tokens_.size()) topLevel();
        // A snippet that only declares Scene_Camera or Scene_Sky counts as a camera or a sky, not
        // as mere declarations.
        if (traits_.declaresCamera) placed_[kCamera] = true;
        if (traits_.declaresSky) placed_[kSky] = true;
        // Counts sorts of things, not things: two spheres and a box give 1.
        const auto count = std::count(placed_.begin(), placed_.end(), true);
        if (count == 0) {
            traits_.kind = SnippetKind::Declarations;
        } else if (placed_[kObject] && (count == 1 || (count == 2 && placed_[kLight]))) {
            // Lights beside an object belong to it: a sphere and a light_source give count 2 and
            // still Object, while a sphere and a fog give Mixed.
            traits_.kind = SnippetKind::Object;
        } else if (count > 1) {
            traits_.kind = SnippetKind::Mixed;
        } else {
            // Exactly one entry of placed_ is set here, and its index picks the kind. kObject was
            // already taken above, so the first kind only keeps the positions right.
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

    // Remembers what a declaration could be shown by, judged from the first word of its value
    // alone. A later match overwrites an earlier one, so the last declared object and the last
    // declared look remain; a first word on none of the lists changes neither.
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
        // The name is empty when no word follows the directive, as with a tuple. The two scene
        // names have flags of their own and are placed as camera or sky, not shown as an object or
        // a look.
        if (name.empty() || name == "Scene_Camera" || name == "Scene_Sky") return;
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
            // A call such as concat("a", "b") is a word and a parenthesis: the word goes here and
            // the group below. Without a parenthesis, the single token skipped below is the
            // string, the name or the handle.
            if (is(Token::Type::Word) && at_ + 1 < tokens_.size() &&
                tokens_[at_ + 1].type == Token::Type::OpenParen) {
                ++at_;
            }
            skipGroup();
        } else if (name == "fopen") {
            for (int k = 0; k < 2 && is(Token::Type::Word); ++k) ++at_;  // the handle; the file is a string
            if (is(Token::Type::Word)) ++at_;                             // read, write or append
        } else if (is(Token::Type::OpenParen)) {
            // The branches themselves are read as top level, so a sphere under #if and a
            // light_source under #else both count as placed.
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
            // Steps back because skipGroup() must start on the opening brace itself.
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
        } else {
            placed_[kObject] = true;  // an object's keyword, a declared object, or a macro that makes one
        }
        // In this order a macro call such as Tree(1, 2) loses its arguments and a sphere its
        // block, so their contents are not taken for things placed.
        if (is(Token::Type::OpenParen)) skipGroup();
        if (is(Token::Type::Open)) skipGroup();
    }

    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    std::array<bool, kPlacedCount> placed_{};
    SnippetTraits traits_;
};

// ---- The scene text ----

// The framing's names start with Halvorin_Frame_ so that no snippet's own
// names meet them.

// Declared before the snippet: the standard stage and its parts.
constexpr std::string_view kStage = R"(// ---- Halvorin's preview stage: the snippet follows, then its frame ----
#declare Halvorin_Frame_Floor = plane {
  y, 0
  pigment { checker color rgb 0.62 color rgb 0.48 }
  finish { diffuse 0.8 reflection 0.12 }
}
#declare Halvorin_Frame_Tests = union {
  sphere { <-1.7, 0.75, 0.6>, 0.75 pigment { color rgb 0.85 } finish { phong 0.6 } }
  box { <-0.6, 0, -0.6>, <0.6, 1.2, 0.6> rotate y*25 translate <0.3, 0, 2.6> pigment { color rgb <0.9, 0.45, 0.15> } }
  cylinder { <0, 0, 0>, <0, 1.7, 0>, 0.45 translate <2.1, 0, 0.3> pigment { color rgb <0.15, 0.5, 0.8> } }
}
#declare Halvorin_Frame_Sky = sky_sphere {
  pigment { gradient y color_map { [0 color rgb <0.82, 0.84, 0.86>] [1 color rgb <0.42, 0.55, 0.72>] } }
}
#declare Halvorin_Frame_Camera = camera {
  location <0, 2.2, -7.5>
  right    x*image_width/image_height
  angle    55
  look_at  <0, 1.6, 2>
}
#macro Halvorin_Frame_Lights(Halvorin_Frame_Place, Halvorin_Frame_Reach)
  light_source { Halvorin_Frame_Place + <-0.9, 1.3, -1.1>*Halvorin_Frame_Reach color rgb 1.0 }
  light_source { Halvorin_Frame_Place + <1.2, 0.5, -0.8>*Halvorin_Frame_Reach color rgb 0.3 shadowless }
#end
)";

// The snippet goes inside these braces, which lets kFrameObject measure all its parts as one
// object. Both openers end in a newline, so the snippet starts on a line of its own, as the line
// numbers require.
constexpr std::string_view kUnionOpen = "#declare Halvorin_Frame_Shown = union {\n";
constexpr std::string_view kLightGroupOpen = "light_group {\n";

// After an object's union: its bounds, then either the framed object or,
// for an object without bounds (a plane), the stage with it for a floor.
constexpr std::string_view kFrameObject = R"(#declare Halvorin_Frame_Min = min_extent(Halvorin_Frame_Shown);
#declare Halvorin_Frame_Max = max_extent(Halvorin_Frame_Shown);
#declare Halvorin_Frame_Size = Halvorin_Frame_Max - Halvorin_Frame_Min;
#if (vlength(Halvorin_Frame_Size) > 1e-6 & vlength(Halvorin_Frame_Size) < 1e6)
  // The box around what rays from its six faces meet, a grid step wider on
  // every side: tighter where the shape is much smaller than its bounds
  // (a Julia fractal, an isosurface's container).
  #declare Halvorin_Frame_Steps = 10;
  #declare Halvorin_Frame_Low = Halvorin_Frame_Max;
  #declare Halvorin_Frame_High = Halvorin_Frame_Min;
  #declare Halvorin_Frame_Hits = 0;
  #declare Halvorin_Frame_Points = array[6 * Halvorin_Frame_Steps * Halvorin_Frame_Steps + 8];
  #for (Halvorin_Frame_Axis, 0, 2)
    #switch (Halvorin_Frame_Axis)
      #case (0) #declare Halvorin_Frame_A = x; #declare Halvorin_Frame_B = y; #declare Halvorin_Frame_C = z; #break
      #case (1) #declare Halvorin_Frame_A = y; #declare Halvorin_Frame_B = z; #declare Halvorin_Frame_C = x; #break
      #else #declare Halvorin_Frame_A = z; #declare Halvorin_Frame_B = x; #declare Halvorin_Frame_C = y;
    #end
    #for (Halvorin_Frame_U, 0, Halvorin_Frame_Steps - 1)
      #for (Halvorin_Frame_V, 0, Halvorin_Frame_Steps - 1)
        #declare Halvorin_Frame_Across = Halvorin_Frame_Size * (Halvorin_Frame_B * (Halvorin_Frame_U + 0.5) +
          Halvorin_Frame_C * (Halvorin_Frame_V + 0.5)) / Halvorin_Frame_Steps;
        #for (Halvorin_Frame_Side, 0, 1)
          #declare Halvorin_Frame_From = Halvorin_Frame_Min + Halvorin_Frame_Across +
            Halvorin_Frame_A * (Halvorin_Frame_Side * vdot(Halvorin_Frame_Size, Halvorin_Frame_A) +
                                (2 * Halvorin_Frame_Side - 1) * (1 + vlength(Halvorin_Frame_Size)));
          #declare Halvorin_Frame_Normal = <0, 0, 0>;
          #declare Halvorin_Frame_Hit = trace(Halvorin_Frame_Shown, Halvorin_Frame_From,
            Halvorin_Frame_A * (1 - 2 * Halvorin_Frame_Side), Halvorin_Frame_Normal);
          #if (vlength(Halvorin_Frame_Normal) > 0)
            #declare Halvorin_Frame_Points[Halvorin_Frame_Hits] = Halvorin_Frame_Hit;
            #declare Halvorin_Frame_Hits = Halvorin_Frame_Hits + 1;
            #declare Halvorin_Frame_Low = <min(Halvorin_Frame_Low.x, Halvorin_Frame_Hit.x),
              min(Halvorin_Frame_Low.y, Halvorin_Frame_Hit.y), min(Halvorin_Frame_Low.z, Halvorin_Frame_Hit.z)>;
            #declare Halvorin_Frame_High = <max(Halvorin_Frame_High.x, Halvorin_Frame_Hit.x),
              max(Halvorin_Frame_High.y, Halvorin_Frame_Hit.y), max(Halvorin_Frame_High.z, Halvorin_Frame_Hit.z)>;
          #end
        #end
      #end
    #end
  #end
  #if (Halvorin_Frame_Hits > 0)
    #declare Halvorin_Frame_Low = Halvorin_Frame_Low - Halvorin_Frame_Size / Halvorin_Frame_Steps;
    #declare Halvorin_Frame_High = Halvorin_Frame_High + Halvorin_Frame_Size / Halvorin_Frame_Steps;
    #declare Halvorin_Frame_Min = <max(Halvorin_Frame_Min.x, Halvorin_Frame_Low.x),
      max(Halvorin_Frame_Min.y, Halvorin_Frame_Low.y), max(Halvorin_Frame_Min.z, Halvorin_Frame_Low.z)>;
    #declare Halvorin_Frame_Max = <min(Halvorin_Frame_Max.x, Halvorin_Frame_High.x),
      min(Halvorin_Frame_Max.y, Halvorin_Frame_High.y), min(Halvorin_Frame_Max.z, Halvorin_Frame_High.z)>;
    #declare Halvorin_Frame_Size = Halvorin_Frame_Max - Halvorin_Frame_Min;
  #end
  #declare Halvorin_Frame_Centre = (Halvorin_Frame_Min + Halvorin_Frame_Max) / 2;
  #declare Halvorin_Frame_Forward = vnormalize(<-0.35, -0.5, 1>);
  #declare Halvorin_Frame_Right = vnormalize(vcross(y, Halvorin_Frame_Forward));
  #declare Halvorin_Frame_Up = vcross(Halvorin_Frame_Forward, Halvorin_Frame_Right);
  // Where no ray met the shape, the eight corners of its bounds stand for it.
  #if (Halvorin_Frame_Hits = 0)
    #for (Halvorin_Frame_I, 0, 7)
      #declare Halvorin_Frame_Points[Halvorin_Frame_I] = Halvorin_Frame_Min +
        Halvorin_Frame_Size * <mod(Halvorin_Frame_I, 2), mod(div(Halvorin_Frame_I, 2), 2), div(Halvorin_Frame_I, 4)>;
    #end
    #declare Halvorin_Frame_Hits = 8;
  #end
  // The nearest place from which every point met (or every corner) is
  // inside 88% of the picture's width and height.
  #declare Halvorin_Frame_TanX = 0.88 * tan(radians(40) / 2);
  #declare Halvorin_Frame_TanY = Halvorin_Frame_TanX * image_height / image_width;
  #declare Halvorin_Frame_Distance = 1e-3 * vlength(Halvorin_Frame_Size);
  #for (Halvorin_Frame_I, 0, Halvorin_Frame_Hits - 1)
    #declare Halvorin_Frame_Q = Halvorin_Frame_Points[Halvorin_Frame_I] - Halvorin_Frame_Centre;
    #declare Halvorin_Frame_Depth = vdot(Halvorin_Frame_Q, Halvorin_Frame_Forward);
    #declare Halvorin_Frame_Distance = max(Halvorin_Frame_Distance,
      abs(vdot(Halvorin_Frame_Q, Halvorin_Frame_Right)) / Halvorin_Frame_TanX - Halvorin_Frame_Depth,
      abs(vdot(Halvorin_Frame_Q, Halvorin_Frame_Up)) / Halvorin_Frame_TanY - Halvorin_Frame_Depth);
  #end
  #declare Halvorin_Frame_Eye = Halvorin_Frame_Centre - Halvorin_Frame_Forward * Halvorin_Frame_Distance;
  #declare Halvorin_Frame_Tile = max(Halvorin_Frame_Size.x, Halvorin_Frame_Size.y, Halvorin_Frame_Size.z) / 4;
  #declare Halvorin_Frame_Ground = object {
    Halvorin_Frame_Floor
    scale Halvorin_Frame_Tile
    translate y*(Halvorin_Frame_Min.y - 1e-3 * vlength(Halvorin_Frame_Size))
  }
  #declare Halvorin_Frame_Reach = vlength(Halvorin_Frame_Eye - Halvorin_Frame_Centre) + vlength(Halvorin_Frame_Size);
  camera {
    location Halvorin_Frame_Eye
    right    x*image_width/image_height
    angle    40
    look_at  Halvorin_Frame_Centre
  }
#else
)";

// The end of kFrameObject for a shape without bounds: a plane is the floor
// of the standard stage.
constexpr std::string_view kUnboundedFloor = R"(  #declare Halvorin_Frame_Ground = object { Halvorin_Frame_Tests };
  #declare Halvorin_Frame_Centre = <0, 1, 1>;
  #declare Halvorin_Frame_Reach = 8;
  camera { Halvorin_Frame_Camera }
#end
sky_sphere { Halvorin_Frame_Sky }
)";

// The end of kFrameObject for an object with a light in it, whose bounds
// POV-Ray makes endless: the object where it stands, on the floor, through
// the scene's own camera.
constexpr std::string_view kUnboundedWithLight = R"(  #declare Halvorin_Frame_Ground = object { Halvorin_Frame_Floor };
  #declare Halvorin_Frame_Centre = <0, 1, 1>;
  #declare Halvorin_Frame_Reach = 8;
  #ifdef (Scene_Camera)
    camera { Scene_Camera }
  #else
    camera { Halvorin_Frame_Camera }
  #end
#end
sky_sphere { Halvorin_Frame_Sky }
)";

// Returns the objects as they stand when the snippet has a light, else in a light_group with the
// stage's two lights, which light only that group. place and reach are scene text pasted into the
// macro call: with "<0, 1, 1>" and "8" the main light stands at <0, 1, 1> + <-0.9, 1.3, -1.1> * 8
// = <-7.2, 11.4, -7.8>.
std::string lit(bool bringsLight, std::string_view objects, std::string_view place, std::string_view reach) {
    if (bringsLight) return std::string(objects);
    return std::string(kLightGroupOpen) + std::string(objects) + "  Halvorin_Frame_Lights(" + std::string(place) +
           ", " + std::string(reach) + ")\n  global_lights off\n}\n";
}

// Counts line ends, so "\n" and "\r\n" both count once and a last line without one does not count.
// For text that ends in a newline, the result plus 1 is the number of the line that comes next.
int linesIn(std::string_view text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

SnippetTraits snippetTraits(std::string_view snippet) { return SnippetReader(snippet).traits(); }

// Writes header, stage, snippet and frame in that order, because scene names must be declared
// before they are used. The line counts are taken while the text grows, each right after its part,
// so that placeProblem() can turn scene lines back into lines of the header or the snippet.
FramedScene frameSnippet(std::string_view header, std::string_view snippet, bool withoutObject) {
    const SnippetTraits traits = snippetTraits(snippet);
    FramedScene scene;
    scene.text = header;
    // Keeps the stage's first line from joining the header's last one, which would also leave that
    // line out of headerLines.
    if (!scene.text.empty() && scene.text.back() != '\n') scene.text += "\r\n";
    scene.headerLines = linesIn(scene.text);
    scene.text += kStage;
    if (!traits.balanced) {
        scene.firstSnippetLine = linesIn(scene.text) + 1;
        // With braces that do not match, the snippet could swallow a frame or close part of it, so
        // none is added.
        scene.text += snippet;
        scene.snippetLines = linesIn(scene.text) - scene.firstSnippetLine + 1;
        return scene;
    }
    bool object = traits.kind == SnippetKind::Object;
    const bool light = traits.kind == SnippetKind::Light;
    if (object) scene.text += kUnionOpen;
    if (light) scene.text += kLightGroupOpen;
    scene.firstSnippetLine = linesIn(scene.text) + 1;
    scene.text += snippet;
    // The newline also keeps a // comment at the snippet's end from swallowing the brace that
    // follows.
    if (!snippet.empty() && snippet.back() != '\n') scene.text += "\r\n";
    // Exact because the text now ends in a newline: with 50 lines before it the snippet starts at
    // 51, and 3 lines of it give 53 - 51 + 1 = 3. An empty snippet gives 0.
    scene.snippetLines = linesIn(scene.text) - scene.firstSnippetLine + 1;

    // Closes kUnionOpen only after the count, so that this line is not taken for one of the
    // snippet's.
    if (object) scene.text += "}\n";
    // A snippet of only #declares is shown by what it declares: its object
    // framed, or its texture on a ball.
    if (traits.kind == SnippetKind::Declarations && !traits.declaredObject.empty()) {
        // From here a declared object takes the path of a placed one; it is preferred to a look
        // when both are declared.
        scene.text += std::string(kUnionOpen) + "  object { " + traits.declaredObject + " }\n}\n";
        object = true;
    } else if (traits.kind == SnippetKind::Declarations && !traits.declaredLook.empty()) {
        const std::string& keyword = traits.declaredLookKeyword;
        std::string look = "  " + keyword + " { " + traits.declaredLook + " }\n";
        // A finish or a normal brings no colour, and POV-Ray's default pigment is black, so a
        // light grey goes with it.
        if (keyword == "finish" || keyword == "normal") look = "  pigment { color rgb 0.8 }\n" + look;
        scene.text += std::string(kUnionOpen) + "  sphere { <0, 1, 0>, 1\n  " + look + "  }\n}\n";
        object = true;
    }
    if (object) {
        // kFrameObject stops after its #else; the piece added next supplies that branch and the
        // closing #end, so the two must stay together. Either branch places one camera and sets
        // the ground, centre and reach that the lines below use by name.
        scene.text += kFrameObject;
        scene.text += traits.bringsLight ? kUnboundedWithLight : kUnboundedFloor;
        // The union is still declared and measured without it, so the camera and the ground stay
        // where they are and only the object is left out.
        const std::string shown = withoutObject ? "" : "  object { Halvorin_Frame_Shown }\n";
        scene.text += lit(traits.bringsLight, shown + "  object { Halvorin_Frame_Ground }\n", "Halvorin_Frame_Centre",
                          "Halvorin_Frame_Reach");
        return scene;
    }
    constexpr std::string_view kStageObjects = "  object { Halvorin_Frame_Tests }\n  object { Halvorin_Frame_Floor }\n";
    if (light) {
        // The snippet's lights alone light the stage.
        scene.text += std::string(kStageObjects) + "  global_lights off\n}\n";
    } else {
        scene.text += lit(traits.bringsLight, kStageObjects, "<0, 1, 1>", "8");
    }
    if (traits.declaresSky) {
        // A declared sky shows nothing until it is placed, so the frame places it; the stage's own
        // sky is the last resort.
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
