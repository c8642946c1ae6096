// The one reader of POV-Ray's scene language in the program: its words,
// strings, numbers, directives and single characters, with comments and
// blanks left out by POV-Ray's own rules. Both the framing (what a snippet
// is) and the files a scene names (what its picture depends on) read
// scenes through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

struct SceneToken {
    enum class Type {
        Word,        // an identifier or keyword
        Directive,   // '#' and the word after it (text: that word, empty when none follows)
        String,      // "..." (text: as written, quotes included; see stringValue)
        Number,
        Open,        // {
        Close,       // }
        OpenParen,   // (
        CloseParen,  // )
        Semicolon,
        Equals,
        Other,       // any other character, one token each
    };
    Type type;
    std::string_view text;
};

// POV-Ray's blanks: space, tab, the line ends, form feed, vertical tab, and
// Ctrl-Z (0x1A), which DOS editors leave at a file's end.
bool isSceneBlank(char c);

// The tokens of a scene. A line comment (//) ends at LF or at CR, as
// POV-Ray's does; block comments (/* */) nest. Between '#' and its word
// blanks and comments may stand. A string goes on over line ends, a
// backslash keeps the next byte in it, and an unclosed one runs to the end.
// With commentsAsText, comments are read as if they were scene text: a
// second reading for a question that must not miss what a comment might
// hide from a reader whose comment rules differ.
std::vector<SceneToken> sceneTokens(std::string_view text, bool commentsAsText = false);

// A string token's value with POV-Ray's escapes undone (\" \\ \n \t \r ...);
// unclosed: what there is. `plain` is false when it holds an escape or a
// byte that a file name cannot hold (a NUL, a line end).
struct StringValue {
    std::string value;
    bool plain = true;
    bool closed = true;
};
StringValue stringValue(std::string_view token);

}  // namespace halvorin
