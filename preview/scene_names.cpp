// Names are followed step by step as the kernel follows them, each link
// read by the program itself, so that a link into /proc, /dev or /sys is
// seen wherever it stands in the path.
#include "preview/scene_names.hpp"

#include "preview/scene_files.hpp"
#include "preview/scene_tokens.hpp"
#include "sysio/whole_regular_file.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

namespace fs = std::filesystem;

namespace {

constexpr int kMostLinks = 40;  // the kernel's own bound on links in one path
constexpr std::size_t kSettingsLimit = 1024 * 1024;

// Folders whose files mean one thing to POV-Ray and another to the program
// (/proc/self, /dev/fd), or change by themselves.
bool outOfReach(const fs::path& real) {
    auto part = real.begin();
    if (part == real.end() || ++part == real.end()) return false;
    return *part == "proc" || *part == "dev" || *part == "sys";
}

using Walked = WalkedPath;

// Follows an absolute path as the kernel would.
Walked walk(const fs::path& absolute) {
    std::deque<std::string> pending;
    for (const fs::path& part : absolute.relative_path()) pending.push_back(part.string());
    fs::path real = "/";
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            real = real.parent_path();
            continue;
        }
        const fs::path next = real / part;
        if (outOfReach(next)) return {Walked::State::CannotTell, {}};
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            const bool missing = errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ENAMETOOLONG;
            return {missing ? Walked::State::Missing : Walked::State::CannotTell, {}};
        }
        if (S_ISLNK(info.st_mode)) {
            if (++links > kMostLinks) return {Walked::State::CannotTell, {}};
            std::array<char, 4096> target{};
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {Walked::State::CannotTell, {}};
            const fs::path to(std::string(target.data(), static_cast<std::size_t>(n)));
            if (to.is_absolute()) real = "/";
            std::vector<std::string> parts;
            for (const fs::path& p : to.relative_path()) parts.push_back(p.string());
            pending.insert(pending.begin(), parts.begin(), parts.end());
            continue;
        }
        if (!pending.empty() && !S_ISDIR(info.st_mode)) return {Walked::State::Missing, {}};
        real = next;
    }
    return {Walked::State::Found, real};
}

bool isUnder(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing slash
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// Past the blanks at both ends and the quotes of a setting's value.
std::string_view settingValue(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '"')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '"' || value.back() == '\r')) {
        value.remove_suffix(1);
    }
    return value;
}

}  // namespace

std::vector<fs::path> povrayLibraryPaths() {
    std::vector<fs::path> settings;
    if (const char* given = std::getenv("POVINI"); given != nullptr && *given != '\0') settings.emplace_back(given);
    const auto eachVersion = [&settings](const fs::path& top) {
        std::error_code ec;
        for (fs::directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
            settings.push_back(it->path() / "povray.ini");
        }
    };
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') eachVersion(fs::path(home) / ".povray");
    eachVersion("/etc/povray");
    std::vector<fs::path> folders;
    for (const fs::path& file : settings) {
        const WholeRegularFile text = readWholeRegularFile(file.string(), kSettingsLimit);
        if (!text.ok()) continue;
        std::string_view rest = text.bytes;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            std::string_view line = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())) != 0) line.remove_prefix(1);
            std::string key(line.substr(0, 12));
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string_view value;
            if (key == "library_path") {
                const std::size_t equals = line.find('=');
                if (equals == std::string_view::npos) continue;
                value = settingValue(line.substr(equals + 1));
            } else if (line.starts_with("+L") || line.starts_with("+l")) {
                value = settingValue(line.substr(2));
            }
            if (!value.empty() && value.front() == '/') folders.emplace_back(value);
        }
    }
    return folders;
}

NameResolver::NameResolver(FileSearch search) : search_(std::move(search)) {
    for (const fs::path& folder : search_.library) {
        const Walked real = walk(folder);
        if (real.state == Walked::State::Found) libraryReal_.push_back(real.real);
    }
    if (!search_.workingFolder.empty()) {
        std::error_code ec;
        search_.workingFolder = fs::absolute(search_.workingFolder, ec);
    }
}

const WalkedPath& NameResolver::walked(const fs::path& absolute) {
    auto [it, fresh] = walked_.try_emplace(absolute);
    if (fresh) it->second = walk(absolute);
    return it->second;
}

bool NameResolver::holds(const fs::path& folder, const std::string& name, std::string& found) {
    auto [it, fresh] = listed_.try_emplace(folder);
    if (fresh) {
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        while (dir) {
            const dirent* entry = ::readdir(dir.get());
            if (entry == nullptr) break;
            it->second.insert(entry->d_name);
        }
    }
    const std::set<std::string>& names = it->second;
    for (auto at = names.lower_bound(name); at != names.end() && at->starts_with(name); ++at) {
        if (at->size() == name.size() || (*at)[name.size()] == '.') {
            found = *at;
            return true;
        }
    }
    return false;
}

ResolvedName NameResolver::inFolder(const fs::path& folder, const fs::path& rest) {
    const std::string last = rest.filename().string();
    if (last.empty() || last == "." || last == "..") return {};
    const Walked& where = walked(folder / rest.parent_path());
    if (where.state == Walked::State::CannotTell) return {ResolvedName::Kind::CannotTell, {}};
    if (where.state == Walked::State::Missing) return {};
    // The name itself, or the name with any extension: every ending POV-Ray
    // adds for some kind of file. The first entry of the listing stands for
    // them; one of them a link out of reach is worth a look of its own.
    std::string entry;
    if (!holds(where.real, last, entry)) return {};
    const Walked& file = walked(where.real / entry);
    if (file.state == Walked::State::CannotTell || outOfReach(where.real)) return {ResolvedName::Kind::CannotTell, {}};
    if (file.state == Walked::State::Missing) return {};  // a dangling link
    // Found in the library's folder (a font there may be a link to the
    // system's fonts), or a link to a file of it.
    for (const fs::path& library : libraryReal_) {
        if (isUnder(where.real, library) || isUnder(file.real, library)) return {ResolvedName::Kind::OfLibrary, file.real};
    }
    return {ResolvedName::Kind::Other, file.real};
}

ResolvedName NameResolver::resolve(std::string_view name) {
    if (name.empty()) return {};
    if (name.find('\0') != std::string_view::npos) return {ResolvedName::Kind::CannotTell, {}};
    const fs::path path{std::string(name)};
    if (path.filename() == "." || path.filename() == "..") return {};  // a folder, not a file
    if (path.is_absolute()) return inFolder("/", path.relative_path());
    // POV-Ray's own folder first: the scene and its picture, and the link.
    fs::path rest;
    auto part = path.begin();
    while (part != path.end() && *part == ".") ++part;
    if (part == path.end()) return {};
    if (*part == ".." || part->string().starts_with("preview.")) return {ResolvedName::Kind::CannotTell, {}};
    if (*part == kWorkingFolderLink) {
        for (auto after = std::next(part); after != path.end(); ++after) rest /= *after;
        if (search_.workingFolder.empty()) return {};
        return inFolder(search_.workingFolder, rest);
    }
    for (; part != path.end(); ++part) rest /= *part;
    // Then its library path: the working folder, then its own folders.
    ResolvedName found;
    if (!search_.workingFolder.empty()) {
        found = inFolder(search_.workingFolder, rest);
        if (found.kind != ResolvedName::Kind::NotFound) return found;
    }
    for (const fs::path& library : search_.searched) {
        const ResolvedName there = inFolder(library, rest);
        if (there.kind == ResolvedName::Kind::Other || there.kind == ResolvedName::Kind::CannotTell) return there;
        if (there.kind == ResolvedName::Kind::OfLibrary && found.kind == ResolvedName::Kind::NotFound) found = there;
    }
    return found;
}

namespace {

constexpr std::array<std::string_view, 11> kImageTypes{"gif", "tga", "iff", "ppm", "pgm", "png",
                                                       "jpeg", "tiff", "sys", "exr", "hdr"};
// Words whose next token is a file's name.
constexpr std::array<std::string_view, 4> kNameWords{"ttf", "df3", "load_file", "save_file"};
// Blocks whose first word may be an image type, or the file's name itself.
constexpr std::array<std::string_view, 5> kImageBlocks{"image_map", "bump_map", "material_map", "image_pattern",
                                                       "height_field"};

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// With wordsToo false (comments read as text, where prose mentions "png
// pictures"), only strings and directives count.
bool dependsIn(const std::vector<SceneToken>& tokens, NameResolver& names, bool wordsToo) {
    using Type = SceneToken::Type;
    const auto literalAt = [&tokens](std::size_t at) {
        return at < tokens.size() && tokens[at].type == Type::String && stringValue(tokens[at].text).closed;
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const SceneToken& t = tokens[i];
        if (t.type == Type::String) {
            const ResolvedName::Kind kind = names.resolve(stringValue(t.text).value).kind;
            if (kind == ResolvedName::Kind::Other || kind == ResolvedName::Kind::CannotTell) return true;
        } else if (t.type == Type::Directive) {
            if (t.text == "include" && !literalAt(i + 1)) return true;
            if (t.text == "fopen") {
                const std::size_t name = i + 1 < tokens.size() && tokens[i + 1].type == Type::Word ? i + 2 : i + 1;
                if (!literalAt(name)) return true;
            }
        } else if (t.type == Type::Word && wordsToo) {
            // A directive a macro makes, or a test of what files there are.
            if (t.text == "include" || t.text == "fopen" || t.text == "file_exists") return true;
            if ((isOneOf(t.text, kImageTypes) || isOneOf(t.text, kNameWords)) && !literalAt(i + 1)) return true;
            if (isOneOf(t.text, kImageBlocks) && i + 2 < tokens.size() && tokens[i + 1].type == Type::Open) {
                const SceneToken& first = tokens[i + 2];
                const bool named = first.type == Type::String ||
                                   (first.type == Type::Word && (isOneOf(first.text, kImageTypes) || first.text == "function"));
                if (!named) return true;
            }
        }
    }
    return false;
}

}  // namespace

bool pictureDependsOnFiles(std::string_view scene, const FileSearch& search) {
    NameResolver names(search);
    return dependsIn(sceneTokens(scene), names, true) || dependsIn(sceneTokens(scene, true), names, false);
}

FileSearch povraySearch(const std::string& workingFolder) {
    FileSearch search{workingFolder, {}, povrayLibraryPaths()};
    // Only a folder no user but root may change holds files that change
    // with POV-Ray alone; one of the user's own named in the settings is
    // searched like the others, and its files count as the user's.
    for (const fs::path& folder : search.searched) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
            search.library.push_back(folder);
        }
    }
    return search;
}

bool pictureDependsOnFiles(std::string_view scene, const std::string& workingFolder) {
    return pictureDependsOnFiles(scene, povraySearch(workingFolder));
}

}  // namespace halvorin
