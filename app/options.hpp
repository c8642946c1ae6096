// The command line: the options a run takes, parsed with getopt_long, and
// the texts of --help, --version and a usage error. A run without options
// is the plain run in the current folder.
#pragma once

#include <string>
#include <vector>

namespace halvorin {

// What the command line asked for. Empty strings mean "not given".
struct Options {
    bool help = false;
    bool version = false;
    std::string newFolder;  // --new DIR: make DIR a working folder
    bool preview = false;   // --preview
    std::string viewFile;   // --view FILE
    bool operator==(const Options&) const = default;
};

// The outcome of parsing: the options, or a one-line reason (without the
// program's name) when the command line is wrong.
struct ParsedOptions {
    Options options;
    std::string error;
    bool ok() const { return error.empty(); }
};

// Parses the arguments after the program's name. Never prints.
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

// The two lines for standard error when the command line is wrong:
// "halvorin: <reason>" and "Try 'halvorin --help'.".
std::string usageErrorText(const std::string& reason);

// "halvorin 0.1" and a line end.
std::string versionText();

// The --help text, every line within 80 columns; `library` names the
// shipped library's folder.
std::string helpText(const std::string& library);

}  // namespace halvorin
