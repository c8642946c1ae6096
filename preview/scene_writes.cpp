// A light scan of POV-Ray's language: comments, identifiers, directives and
// string literals are all it needs to tell.
#include "preview/scene_writes.hpp"

#include "sysio/whole_regular_file.hpp"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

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
            } else if (c == '"') {
                // POV-Ray's strings go on over line ends.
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

// The words of a text outside its strings, each with its place.
template <typename Each>
void forEachWord(std::string_view t, Each&& each) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '"') {
            for (++i; i < t.size() && t[i] != '"'; ++i) {
                if (t[i] == '\\') ++i;
            }
            continue;
        }
        if (!isWordByte(t[i]) || (i > 0 && isWordByte(t[i - 1]))) continue;
        std::size_t stop = i;
        while (stop < t.size() && isWordByte(t[stop])) ++stop;
        each(t.substr(i, stop - i), i);
        i = stop - 1;
    }
}

struct Scanner {
    // Where POV-Ray looks for an included file of a relative name: its own
    // working folder (the render's, with the link to the working folder in
    // it) and the working folder; and, last, the folders of its library.
    std::vector<fs::path> folders;
    std::vector<fs::path> library;
    std::set<std::string> seen;
    // Every word of the texts read whole, and of each macro of the library
    // the words of its body and whether it writes itself.
    std::set<std::string, std::less<>> used;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> calls;
    std::set<std::string, std::less<>> writingMacros;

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

    // The name of the #include whose argument starts at i, when it is written
    // out as a string without a backslash; nothing when it could be anything.
    static std::optional<std::string> includedName(std::string_view t, std::size_t i) {
        const std::size_t open = skipBlanks(t, i);
        if (open >= t.size() || t[open] != '"') return std::nullopt;
        const std::size_t close = t.find('"', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string name(t.substr(open + 1, close - open - 1));
        if (name.find('\\') != std::string::npos) return std::nullopt;
        return name;
    }

    // Every file the name leads to, each read as POV-Ray's library or as a
    // text of the scene's own; true when one of them may write.
    bool includeWrites(const std::string& name, int depth) {
        if (fs::path(name).is_absolute()) return fileWrites(fs::path(name), false, depth);
        for (const fs::path& folder : folders) {
            if (fileWrites(folder / name, false, depth)) return true;
        }
        for (const fs::path& folder : library) {
            if (fileWrites(folder / name, true, depth)) return true;
        }
        return false;
    }

    bool fileWrites(const fs::path& path, bool ofLibrary, int depth) {
        std::error_code ec;
        if (!fs::exists(path, ec)) return false;
        const std::string key = (ofLibrary ? "L" : "S") + fs::weakly_canonical(path, ec).string();
        if (!seen.insert(key).second) return false;
        if (seen.size() > kMaxFiles || depth >= kMaxDepth) return true;
        const WholeRegularFile text = readWholeRegularFile(path.string(), kMaxFileBytes);
        if (!text.ok()) return true;
        return ofLibrary ? libraryWrites(text.bytes, depth + 1) : writes(text.bytes, depth + 1);
    }

    // A text of the scene's own: any way of writing in it, wherever it
    // stands, counts.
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
                    const std::optional<std::string> name = includedName(t, after);
                    if (!name || includeWrites(*name, depth)) return true;
                }
                continue;
            }
            if (!isWordByte(t[i]) || (i > 0 && isWordByte(t[i - 1]))) continue;
            const std::string_view word = wordAt(t, i);
            if (word == "save_file" || word == "Parse_String") return true;
            used.emplace(word);
        }
        return false;
    }

    // A file of POV-Ray's library: its macros that write (HF_Square with a
    // file name, Parse_String, ...) are noted, and count only where the
    // scene calls them; a way of writing outside every macro counts at once.
    bool libraryWrites(std::string_view raw, int depth) {
        const std::string text = withoutComments(raw);
        const std::string_view t(text);
        // The blocks open at each point, and the names of the macros among them.
        std::vector<std::string> blocks;
        const auto openMacros = [&blocks] {
            std::vector<std::string> names;
            for (const std::string& b : blocks) {
                if (!b.empty()) names.push_back(b);
            }
            return names;
        };
        // A way of writing: the macros around it write, or the file does.
        const auto writing = [&] {
            const std::vector<std::string> names = openMacros();
            for (const std::string& name : names) writingMacros.insert(name);
            return names.empty();
        };
        bool found = false;
        forEachWord(t, [&](std::string_view word, std::size_t at) {
            if (found) return;
            std::size_t hash = at;
            while (hash > 0 && std::isspace(static_cast<unsigned char>(t[hash - 1])) != 0) --hash;
            const bool directive = hash > 0 && t[hash - 1] == '#';
            const std::size_t after = at + word.size();
            if (directive) {
                if (word == "if" || word == "ifdef" || word == "ifndef" || word == "while" || word == "for" ||
                    word == "switch") {
                    blocks.emplace_back();
                } else if (word == "macro") {
                    const std::string_view name = wordAt(t, skipBlanks(t, after));
                    blocks.emplace_back(name.empty() ? std::string_view("?") : name);
                } else if (word == "end") {
                    if (!blocks.empty()) blocks.pop_back();
                } else if (word == "fopen") {
                    if (fopenWrites(t, after) && writing()) found = true;
                } else if (word == "include") {
                    const std::optional<std::string> name = includedName(t, after);
                    if (!name) {
                        if (writing()) found = true;
                    } else if (includeWrites(*name, depth)) {
                        found = true;
                    }
                }
                return;
            }
            if (word == "save_file") {
                if (writing()) found = true;
                return;
            }
            for (const std::string& name : openMacros()) calls[name].emplace(word);
        });
        return found;
    }

    // Whether the scene's own texts call a macro of the library that
    // writes, itself or through the macros it calls.
    bool callsWritingMacro() {
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [macro, words] : calls) {
                if (writingMacros.contains(macro)) continue;
                for (const std::string& word : words) {
                    if (writingMacros.contains(word)) {
                        writingMacros.insert(macro);
                        grew = true;
                        break;
                    }
                }
            }
        }
        for (const std::string& macro : writingMacros) {
            if (used.contains(macro)) return true;
        }
        return false;
    }
};

}  // namespace

bool sceneMayWrite(std::string_view scene, const SceneSearch& search) {
    Scanner scanner;
    for (const std::string& folder : {search.renderFolder, search.includeFolder}) {
        if (!folder.empty()) scanner.folders.emplace_back(folder);
    }
    for (const std::string& folder : search.libraryFolders) scanner.library.emplace_back(folder);
    return scanner.writes(scene, 0) || scanner.callsWritingMacro();
}

std::vector<std::string> povrayLibraryFolders() {
    std::vector<fs::path> settings;
    if (const char* given = std::getenv("POVINI"); given != nullptr && *given != '\0') settings.emplace_back(given);
    const auto eachVersion = [&settings](const fs::path& top) {
        std::error_code ec;
        for (fs::directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
            settings.push_back(it->path() / "povray.ini");
        }
    };
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') eachVersion(fs::path(home) / ".povray");
    eachVersion("/etc/povray");
    std::vector<std::string> folders;
    for (const fs::path& file : settings) {
        const WholeRegularFile text = readWholeRegularFile(file.string(), 1024 * 1024);
        if (!text.ok()) continue;
        std::size_t start = 0;
        while (start < text.bytes.size()) {
            std::size_t end = text.bytes.find('\n', start);
            if (end == std::string::npos) end = text.bytes.size();
            std::string_view line = std::string_view(text.bytes).substr(start, end - start);
            start = end + 1;
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())) != 0) line.remove_prefix(1);
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())) != 0) line.remove_suffix(1);
            std::string lower(line.substr(0, 12));
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string_view value;
            if (lower == "library_path") {
                const std::size_t equals = line.find('=');
                if (equals == std::string_view::npos) continue;
                value = line.substr(equals + 1);
            } else if (line.starts_with("+L") || line.starts_with("+l")) {
                value = line.substr(2);
            } else {
                continue;
            }
            while (!value.empty() && (value.front() == ' ' || value.front() == '"')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '"')) value.remove_suffix(1);
            if (!value.empty()) folders.emplace_back(value);
        }
    }
    return folders;
}

}  // namespace halvorin
