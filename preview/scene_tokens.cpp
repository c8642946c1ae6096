// A hand-written scanner: POV-Ray's lexical rules are few, and the readers
// need exactly these.
#include "preview/scene_tokens.hpp"

#include <algorithm>

namespace halvorin {

namespace {

// Plain ASCII ranges, whatever the locale: a byte above 127 starts no word and becomes an Other
// token by itself.
bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One forward pass over the text, with at_ as the only cursor. Each call of next() takes at least
// one byte, which is what ends the loop in tokens(). The tokens are views into the text given, so
// its buffer must outlive them.
class Scanner {
public:
    Scanner(std::string_view text, bool commentsAsText) : text_(text), commentsAsText_(commentsAsText) {}

    // Moves the list out, so a Scanner serves for one call.
    std::vector<SceneToken> tokens() {
        while (at_ < text_.size()) next();
        return std::move(tokens_);
    }

private:
    bool startsComment(std::size_t i) const {
        return !commentsAsText_ && i + 1 < text_.size() && text_[i] == '/' && (text_[i + 1] == '/' || text_[i + 1] == '*');
    }

    // Past one comment starting at at_.
    void skipComment() {
        // Stops on the line end and leaves it there, to be passed over as a blank.
        if (text_[at_ + 1] == '/') {
            while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
            return;
        }
        int nesting = 0;
        do {
            if (text_.compare(at_, 2, "/*") == 0) {
                ++nesting;
                at_ += 2;
            } else if (text_.compare(at_, 2, "*/") == 0) {
                --nesting;
                at_ += 2;
            } else {
                ++at_;
            }
        } while (nesting > 0 && at_ < text_.size());
    }

    void skipBlanksAndComments() {
        while (at_ < text_.size()) {
            if (isSceneBlank(text_[at_])) {
                ++at_;
            } else if (startsComment(at_)) {
                skipComment();
            } else {
                return;
            }
        }
    }

    // The token reaches from start up to at_, so at_ must already stand past its last byte.
    void push(SceneToken::Type type, std::size_t start) { tokens_.push_back({type, text_.substr(start, at_ - start)}); }

    void next() {
        const char c = text_[at_];
        const std::size_t start = at_;
        if (isSceneBlank(c)) {
            ++at_;
        } else if (startsComment(at_)) {
            skipComment();
        } else if (c == '"') {
            for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
                // Passes the backslash here and the byte after it in the loop's own step, so \"
                // does not end the string.
                if (text_[at_] == '\\') ++at_;
            }
            // Takes in the closing quote. In an unclosed string at_ may already be at the end, or
            // one past it after a final backslash, and is brought back to the end.
            at_ = std::min(at_ + 1, text_.size());
            push(SceneToken::Type::String, start);
        } else if (c == '#') {
            ++at_;
            skipBlanksAndComments();
            // The text starts at the word, not at '#'. With no word there it is empty and the next
            // character is scanned by itself: "#1" gives an empty Directive, then the Number "1".
            const std::size_t word = at_;
            if (at_ < text_.size() && isWordStart(text_[at_])) {
                while (at_ < text_.size() && isWordChar(text_[at_])) ++at_;
            }
            tokens_.push_back({SceneToken::Type::Directive, text_.substr(word, at_ - word)});
        } else if (isWordStart(c)) {
            while (at_ < text_.size() && isWordChar(text_[at_])) ++at_;
            push(SceneToken::Type::Word, start);
        } else if (isDigit(c) || (c == '.' && at_ + 1 < text_.size() && isDigit(text_[at_ + 1]))) {
            while (at_ < text_.size() && (isDigit(text_[at_]) || text_[at_] == '.')) ++at_;
            if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
                // Looks ahead without moving at_, since the 'e' belongs to the number only when
                // digits follow, with or without a sign: "1e-5" is one Number, but "2em" is the
                // Number "2" and the Word "em".
                std::size_t exponent = at_ + 1;
                if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) ++exponent;
                if (exponent < text_.size() && isDigit(text_[exponent])) {
                    at_ = exponent;
                    while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
                }
            }
            push(SceneToken::Type::Number, start);
        } else {
            // One byte to a token, so "<=" comes out as Other, then Equals, and a minus sign stays
            // apart from its number.
            SceneToken::Type type = SceneToken::Type::Other;
            switch (c) {
                case '{': type = SceneToken::Type::Open; break;
                case '}': type = SceneToken::Type::Close; break;
                case '(': type = SceneToken::Type::OpenParen; break;
                case ')': type = SceneToken::Type::CloseParen; break;
                case ';': type = SceneToken::Type::Semicolon; break;
                case '=': type = SceneToken::Type::Equals; break;
                default: break;
            }
            ++at_;
            push(type, start);
        }
    }

    std::string_view text_;
    bool commentsAsText_;
    std::size_t at_ = 0;
    std::vector<SceneToken> tokens_;
};

}  // namespace

bool isSceneBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\x1a';
}

std::vector<SceneToken> sceneTokens(std::string_view text, bool commentsAsText) {
    return Scanner(text, commentsAsText).tokens();
}

StringValue stringValue(std::string_view token) {
    StringValue out;
    out.closed = false;
    // Anything that is not a string token gives an empty value, neither plain nor closed.
    if (token.empty() || token.front() != '"') {
        out.plain = false;
        return out;
    }
    for (std::size_t i = 1; i < token.size(); ++i) {
        char c = token[i];
        if (c == '"') {
            out.closed = true;
            break;
        }
        // The escaped byte is taken here, past the test for the closing quote, so \" adds a quote
        // and goes on. A backslash with nothing after it is kept as an ordinary byte.
        if (c == '\\' && i + 1 < token.size()) {
            out.plain = false;
            c = token[++i];
            switch (c) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'f': c = '\f'; break;
                case 'v': c = '\v'; break;
                case 'a': c = '\a'; break;
                case 'b': c = '\b'; break;
                // Any other escaped byte stands for itself, which covers \" and \\.
                default: break;
            }
        }
        // Such a byte still goes into the value; only plain tells the caller of it.
        if (c == '\0' || c == '\n' || c == '\r') out.plain = false;
        out.value += c;
    }
    return out;
}

}  // namespace halvorin
