// Strings are read with POV-Ray's escapes (a backslash keeps the next byte
// in the string); comments are not skipped, so a name in a comment only
// costs the cache. Each folder is listed once per scan.
#include "preview/scene_files.hpp"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

namespace {

// The entries of folders, each listed on its first use.
class FolderNames {
public:
    // True when `folder` holds `name` itself, or `name` followed by a dot
    // and an extension.
    bool holds(const std::string& folder, const std::string& name) {
        auto [it, fresh] = listed_.try_emplace(folder);
        if (fresh) it->second = list(folder);
        const std::set<std::string>& names = it->second;
        for (auto at = names.lower_bound(name); at != names.end() && at->starts_with(name); ++at) {
            if (at->size() == name.size() || (*at)[name.size()] == '.') return true;
        }
        return false;
    }

private:
    static std::set<std::string> list(const std::string& folder) {
        std::set<std::string> names;
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        if (!dir) return names;
        while (const dirent* entry = ::readdir(dir.get())) names.insert(entry->d_name);
        return names;
    }

    std::map<std::string, std::set<std::string>> listed_;
};

// The folder part and the last part of a name; the folder is `base` for a
// relative name.
std::pair<std::string, std::string> splitName(const std::string& name, const std::string& base) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return {base, name};
    std::string folder = name.substr(0, slash);
    if (!name.starts_with('/')) folder = base + "/" + folder;
    if (folder.empty()) folder = "/";
    return {folder, name.substr(slash + 1)};
}

}  // namespace

namespace {

// An #include whose name is not written out as a string: an identifier or
// an expression (concat(...)) could name any file of the folder.
bool includesByExpression(std::string_view scene) {
    for (std::size_t at = scene.find('#'); at != std::string_view::npos; at = scene.find('#', at + 1)) {
        std::size_t i = at + 1;
        while (i < scene.size() && (scene[i] == ' ' || scene[i] == '\t' || scene[i] == '\r' || scene[i] == '\n')) ++i;
        if (scene.substr(i, 7) != "include") continue;
        i += 7;
        if (i < scene.size() && (std::isalnum(static_cast<unsigned char>(scene[i])) != 0 || scene[i] == '_')) continue;
        while (i < scene.size() && (scene[i] == ' ' || scene[i] == '\t' || scene[i] == '\r' || scene[i] == '\n')) ++i;
        if (i >= scene.size() || scene[i] != '"') return true;
    }
    return false;
}

}  // namespace

bool namesFolderFiles(std::string_view scene, const std::string& folder) {
    if (includesByExpression(scene)) return true;
    FolderNames names;
    const std::string base = folder.empty() ? "." : folder;
    for (std::size_t at = scene.find('"'); at != std::string_view::npos; at = scene.find('"', at + 1)) {
        std::string text;
        std::size_t end = at + 1;
        for (; end < scene.size() && scene[end] != '"' && scene[end] != '\n' && scene[end] != '\r'; ++end) {
            if (scene[end] == '\\' && end + 1 < scene.size()) ++end;
            text += scene[end];
        }
        at = end < scene.size() ? end : scene.size() - 1;
        if (text.empty() || text.find('\0') != std::string::npos) continue;
        const auto [where, last] = splitName(text, base);
        if (last.empty() || last == "." || last == "..") continue;
        if (names.holds(where, last)) return true;
        const std::string link = std::string(kWorkingFolderLink) + "/";
        if (text.starts_with(link)) {
            const auto [inFolder, name] = splitName(text.substr(link.size()), base);
            if (!name.empty() && name != "." && name != ".." && names.holds(inFolder, name)) return true;
        }
    }
    return false;
}

std::string povrayExecutable(const char* pathVariable) {
    // posix_spawnp's search: each folder of PATH in turn ("" is the current
    // folder), the first executable file named povray.
    const std::string path = pathVariable != nullptr ? pathVariable : "/bin:/usr/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = path.find(':', start);
        std::string folder = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/povray";
        struct stat info {};
        if (::access(candidate.c_str(), X_OK) == 0 && ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            char resolved[PATH_MAX];
            return ::realpath(candidate.c_str(), resolved) != nullptr ? resolved : candidate;
        }
        if (colon == std::string::npos) return {};
        start = colon + 1;
    }
}

std::string povrayIdentity(const char* pathVariable) {
    const std::string real = povrayExecutable(pathVariable);
    struct stat info {};
    if (real.empty() || ::stat(real.c_str(), &info) != 0) return {};
    return real + " " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + " " +
           std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

std::string renderIdentity(std::string_view settingsDescribed, const char* pathVariable) {
    return std::string(settingsDescribed) + " by " + povrayIdentity(pathVariable);
}

}  // namespace halvorin
