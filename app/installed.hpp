// Where the installed files are, found from the program's own file: the
// executable in <prefix>/bin (or the build's app/) has the shipped library
// in <prefix>/share/halvorin, the library's previews rendered when it was
// built in <prefix>/share/halvorin-previews and its private helpers
// (PCXSHOW) in <prefix>/lib/halvorin. Any prefix, the package and the build tree work.
#pragma once

#include <filesystem>
#include <string>

namespace halvorin {

struct InstalledPaths {
    std::filesystem::path library;  // the shipped library, a working folder to copy
    std::filesystem::path helpers;  // the private helper programs
    std::filesystem::path previews;  // the shipped objects' previews, read-only
};

// The program's own file, from /proc/self/exe; empty when it cannot be read.
std::filesystem::path programFile();

// The places beside the program; both empty when program is empty.
InstalledPaths installedPaths(const std::filesystem::path& program);

// The PATH value with the helpers' folder in front. An unset or empty PATH
// becomes the folder followed by the system's default search path; a PATH
// that already starts with the folder is kept as it is.
std::string pathWithHelpers(const char* path, const std::string& helpers, const std::string& systemPath);

// Puts the helpers' folder at the front of the process's PATH when that
// folder exists; otherwise the environment is left as it is.
void putHelpersOnPath(const InstalledPaths& installed);

}  // namespace halvorin
