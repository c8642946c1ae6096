// A light scan of POV-Ray's language: comments, identifiers, directives and
// string literals are all it needs to tell.
#include "preview/scene_writes.hpp"

#include "sysio/whole_regular_file.hpp"

#include <cctype>
#include <filesystem>
#include <set>

namespace halvorin {

namespace {

namespace fs = std::filesystem;

// Bounds on the files followed: how deep, how many, and a file's size.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxFiles = 256;
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The text without its comments (// to the end of the line, /* */ nested
// as POV-Ray nests them), each replaced by a blank.
std::string withoutComments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (depth > 0) {
            if (c == '/' && next == '*') {
                ++depth;
                ++i;
            } else if (c == '*' && next == '/') {
                --depth;
                ++i;
                if (depth == 0) out += ' ';
            }
            continue;
        }
        if (inString) {
            out += c;
            if (c == '\\' && next != '\0') {
                out += next;
                ++i;
            } else if (c == '"' || c == '\n') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            out += c;
        } else if (c == '/' && next == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            out += '\n';
        } else if (c == '/' && next == '*') {
            depth = 1;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

struct Scanner {
    std::string includeFolder;
    std::set<std::string> seen;

    // The word starting at i, if i starts one.
    static std::string_view wordAt(std::string_view text, std::size_t i) {
        std::size_t end = i;
        while (end < text.size() && isWordByte(text[end])) ++end;
        return text.substr(i, end - i);
    }

    static std::size_t skipBlanks(std::string_view text, std::size_t i) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
        return i;
    }

    // The mode of the #fopen whose arguments start at i: the first of the
    // three mode words after it outside strings, before the next directive.
    static bool fopenWrites(std::string_view text, std::size_t i) {
        for (; i < text.size() && text[i] != '#'; ++i) {
            if (text[i] == '"') {
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    if (text[i] == '\\') ++i;
                }
                continue;
            }
            if (!isWordByte(text[i]) || (i > 0 && isWordByte(text[i - 1]))) continue;
            const std::string_view word = wordAt(text, i);
            if (word == "read") return false;
            if (word == "write" || word == "append") return true;
        }
        return true;
    }

    // The included file's text, when the name leads to one that is not
    // POV-Ray's own library; nothing else is looked at.
    bool includeWrites(const std::string& name, int depth) {
        const fs::path path = fs::path(name).is_absolute() ? fs::path(name) : fs::path(includeFolder) / name;
        std::error_code ec;
        if (includeFolder.empty() && !fs::path(name).is_absolute()) return false;
        if (!fs::exists(path, ec)) return false;
        const std::string key = fs::weakly_canonical(path, ec).string();
        if (!seen.insert(key).second) return false;
        if (seen.size() > kMaxFiles || depth >= kMaxDepth) return true;
        const WholeRegularFile text = readWholeRegularFile(path.string(), kMaxFileBytes);
        if (!text.ok()) return true;
        return writes(text.bytes, depth + 1);
    }

    bool writes(std::string_view raw, int depth) {
        const std::string text = withoutComments(raw);
        const std::string_view t(text);
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '#') {
                const std::size_t at = skipBlanks(t, i + 1);
                const std::string_view directive = wordAt(t, at);
                const std::size_t after = at + directive.size();
                if (directive == "fopen" && fopenWrites(t, after)) return true;
                if (directive == "include") {
                    const std::size_t open = skipBlanks(t, after);
                    if (open >= t.size() || t[open] != '"') return true;
                    const std::size_t close = t.find('"', open + 1);
                    if (close == std::string_view::npos) return true;
                    const std::string name(t.substr(open + 1, close - open - 1));
                    if (name.find('\\') != std::string::npos) return true;
                    if (includeWrites(name, depth)) return true;
                }
                continue;
            }
            if (!isWordByte(t[i]) || (i > 0 && isWordByte(t[i - 1]))) continue;
            const std::string_view word = wordAt(t, i);
            if (word == "save_file" || word == "Parse_String") return true;
        }
        return false;
    }
};

}  // namespace

bool sceneMayWrite(std::string_view scene, const std::string& includeFolder) {
    Scanner scanner{includeFolder, {}};
    return scanner.writes(scene, 0);
}

}  // namespace halvorin
