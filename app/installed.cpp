// The installed files found from /proc/self/exe, and the helpers put on PATH.
#include "app/installed.hpp"

#include "preview/installed_previews.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace halvorin {

namespace fs = std::filesystem;

// Finds the installed folders from the running executable and puts the helpers' folder on PATH,
// where commands started later can find it. A failed lookup passes through as empty paths:
// programFile gives an empty path, installedPaths then empty folders, and putHelpersOnPath leaves
// the environment alone.
fs::path programFile() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self;
}

InstalledPaths installedPaths(const fs::path& program) {
    if (program.empty()) return {};
    // Drops the file name and its folder: /usr/bin/halvorin gives /usr.
    const fs::path prefix = program.parent_path().parent_path();
    return {prefix / "share" / "halvorin", prefix / "lib" / "halvorin", prefix / "share" / kInstalledPreviewsFolder};
}

std::string pathWithHelpers(const char* path, const std::string& helpers, const std::string& systemPath) {
    if (path == nullptr || *path == '\0') return helpers + ":" + systemPath;
    const std::string_view current = path;
    // The ':' keeps a longer folder name that merely begins like the helpers' folder from
    // matching.
    if (current == helpers || current.starts_with(helpers + ":")) return std::string(current);
    return helpers + ":" + std::string(current);
}

namespace {

// confstr's default search path: where a shell looks when PATH is unset.
std::string systemSearchPath() {
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/usr/bin:/bin";
    std::string value(size, '\0');
    ::confstr(_CS_PATH, value.data(), size);
    // confstr counts the closing NUL in its size; left in, it would end the PATH value early for
    // setenv.
    value.resize(size - 1);
    return value;
}

}  // namespace

void putHelpersOnPath(const InstalledPaths& installed) {
    std::error_code ec;
    if (installed.helpers.empty() || !fs::is_directory(installed.helpers, ec)) return;
    const std::string value = pathWithHelpers(std::getenv("PATH"), installed.helpers.string(), systemSearchPath());
    ::setenv("PATH", value.c_str(), 1);
}

}  // namespace halvorin
