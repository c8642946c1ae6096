// The POV-Ray on the path, found as the start of a child finds it.
#include "preview/scene_files.hpp"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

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
