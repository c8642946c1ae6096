// The POV-Ray on the path, found as the start of a child finds it.
#include "preview/scene_files.hpp"

#include "base/child_process.hpp"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace halvorin {

std::string povrayExecutable(const char* pathVariable) {
    // The one search of PATH, the one ChildProcess makes to start POV-Ray.
    std::string found;
    if (findOnPath("povray", pathVariable, found) != 0) return {};
    char resolved[PATH_MAX];
    return ::realpath(found.c_str(), resolved) != nullptr ? resolved : found;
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
