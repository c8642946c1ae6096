// The command line, parsed with getopt_long; the help and version texts.
#include "app/options.hpp"

#include <getopt.h>

#include <array>
#include <string_view>

#ifndef HALVORIN_VERSION
#error "HALVORIN_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace halvorin {

namespace {

// getopt_long hands back these for the long options; above 255, so that
// optopt tells an unknown short option (its character) from a long one.
enum OptionCode : int { kHelp = 256, kVersion, kNew, kPreview, kView };

// The all-null last entry ends the table for getopt_long, which is given no length. Each flag
// pointer is nullptr, so getopt_long returns the code itself instead of storing it. The helpers
// below read the same table, so messages spell an option as it is parsed; a new option needs an
// entry here, a code above and a case in parseOptions.
constexpr std::array<option, 6> kLongOptions{{
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"new", required_argument, nullptr, kNew},
    {"preview", no_argument, nullptr, kPreview},
    {"view", required_argument, nullptr, kView},
    {nullptr, 0, nullptr, 0},
}};

std::string optionName(int code) {
    for (const option& o : kLongOptions) {
        // The name test skips the closing entry, whose null name must not reach std::string.
        if (o.name != nullptr && o.val == code) return std::string("--") + o.name;
    }
    return "?";
}

// What a missing or empty argument of an option should have been.
std::string argumentName(int code) { return code == kNew ? "a folder" : "a file"; }

// The long options that the word (a "--name" or "--name=value") abbreviates.
std::vector<std::string> matches(std::string_view word) {
    std::string_view name = word.substr(2);
    // Without an '=' find gives npos, and substr keeps the whole name.
    name = name.substr(0, name.find('='));
    std::vector<std::string> found;
    for (const option& o : kLongOptions) {
        // Prefix matching mirrors the abbreviations getopt_long accepts: "v" finds --version and
        // --view, "ne" only --new.
        if (o.name != nullptr && std::string_view(o.name).starts_with(name)) found.push_back(std::string("--") + o.name);
    }
    return found;
}

// The reason for a '?' from getopt_long: an unknown or ambiguous option, or
// an argument given to an option that takes none.
std::string rejected(std::string_view word, int code) {
    // `code` is optopt. For "--help=x" it is the option's own code, 256 or above; for "-x" it is
    // the character; for an unknown or ambiguous long option it is 0, and only then does the word
    // itself have to be examined.
    if (code >= kHelp) return "option '" + optionName(code) + "' takes no argument";
    if (code != 0) return "unknown option '-" + std::string(1, static_cast<char>(code)) + "'";
    if (word.starts_with("--") && word.size() > 2) {
        const std::vector<std::string> found = matches(word);
        if (found.size() > 1) {
            // "--v=1" gives: option '--v' is ambiguous: '--version' '--view'.
            std::string reason = "option '" + std::string(word.substr(0, word.find('='))) + "' is ambiguous:";
            for (const std::string& name : found) reason += " '" + name + "'";
            return reason;
        }
    }
    return "unknown option '" + std::string(word) + "'";
}

std::string twice(int code) { return "option '" + optionName(code) + "' is given twice"; }

std::string apart(int first, int second) {
    return "options '" + optionName(first) + "' and '" + optionName(second) + "' do not go together";
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    // getopt_long permutes its array and keeps its place in globals: it gets
    // a private copy, and optind = 0 starts it afresh on every call.
    std::vector<std::string> words{"halvorin"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, which must not grow or move from here on.
    // getopt_long reorders the pointers, not the strings.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    ParsedOptions parsed;
    Options& options = parsed.options;
    optind = 0;
    // Keeps getopt_long from writing its own messages to standard error; the reason goes back to
    // the caller instead.
    opterr = 0;
    for (;;) {
        // The string names no short option, so each one is unknown. Its leading colon makes a
        // missing argument come back as ':' rather than '?', which tells the two errors apart.
        const int code = getopt_long(argc, argv.data(), ":", kLongOptions.data(), nullptr);
        if (code == -1) break;
        // optind already points past a long option just read, so the word before it is the one a
        // refusal quotes. Inside a group such as "-xy" optind has not moved on yet, but there
        // rejected() goes by the character alone.
        const std::string_view word = argv[static_cast<std::size_t>(optind - 1)];
        switch (code) {
        case kHelp: options.help = true; break;
        case kVersion: options.version = true; break;
        case kPreview: options.preview = true; break;
        case kNew:
        case kView: {
            std::string& value = code == kNew ? options.newFolder : options.viewFile;
            // An empty value can stand for "not given" because the next line refuses an empty
            // argument, as in "--new=". Repeated flags such as --help are accepted.
            if (!value.empty()) return {options, twice(code)};
            if (*optarg == '\0') return {options, "option '" + optionName(code) + "' needs " + argumentName(code)};
            value = optarg;
            break;
        }
        // For a missing argument optopt holds the long option's code, so "--view" at the end
        // gives: option '--view' needs a file.
        case ':': return {options, "option '" + optionName(optopt) + "' needs " + argumentName(optopt)};
        default: return {options, rejected(word, optopt)};
        }
    }
    // Words that are no options have been moved behind the options by now, so "a --preview b"
    // reads --preview first and then reports 'a', the first one left over.
    if (optind < argc) {
        return {options, "unexpected argument '" + std::string(argv[static_cast<std::size_t>(optind)]) + "'"};
    }
    // Checked after the loop, so the order on the command line does not matter. --help and
    // --version do not lift these checks, and --preview with --view passes.
    if (!options.newFolder.empty() && options.preview) return {options, apart(kNew, kPreview)};
    if (!options.newFolder.empty() && !options.viewFile.empty()) return {options, apart(kNew, kView)};
    return parsed;
}

std::string usageErrorText(const std::string& reason) {
    return "halvorin: " + reason + "\nTry 'halvorin --help'.\n";
}

// Starting from a std::string lets + join the version, which the build must define as a string
// literal.
std::string versionText() { return std::string("halvorin ") + HALVORIN_VERSION + "\n"; }

// The option list is written by hand, not drawn from kLongOptions, so a change to the table has to
// be repeated here. `library` is inserted as it is given.
std::string helpText(const std::string& library) {
    return "Usage: halvorin [OPTION]\n"
           "Puts together POV-Ray scene files from ready-made objects, on an 80x25\n"
           "text screen driven from the keyboard.\n"
           "\n"
           "Without an option Halvorin runs in the current folder, which must be a\n"
           "working folder (a copy of the shipped library): a splash picture, an\n"
           "introduction, then the catalogue of objects. Each Enter appends the\n"
           "highlighted object to TEMP.POV; Escape closes the scene and saves it\n"
           "under the name you type.\n"
           "\n"
           "Options:\n"
           "  --new DIR     make DIR a new working folder, a copy of the shipped library\n"
           "  --preview     run with previews (rendered by POV-Ray), the catalogue's\n"
           "                pages and take-back: see the keys below\n"
           "  --view FILE   render the scene FILE with POV-Ray and show it\n"
           "  --help        show this help and end\n"
           "  --version     show the version and end\n"
           "\n"
           "Keys:\n"
           "  splash        any key, or wait 3 seconds\n"
           "  introduction  any key goes on\n"
           "  catalogue     Up, Down, Left, Right move the highlight; Enter inserts the\n"
           "                highlighted object; Escape saves and exits\n"
           "  with --preview, at the catalogue also:\n"
           "                F2 previews the highlighted object, F5 the scene so far;\n"
           "                PgDn, PgUp turn to the next and previous page (PAGES.TXT);\n"
           "                Backspace takes back the last insert, one more each time\n"
           "  file name     type the name, then Enter; Left, Right, Home, End, Ctrl-Left,\n"
           "                Ctrl-Right move; Backspace, Del delete; Ctrl-End deletes to\n"
           "                the end; Escape erases the line; Insert switches overwrite\n"
           "                and insert; Tab; Ctrl-C breaks off the run\n"
           "  a report      any key ends the program\n"
           "\n"
           "The shipped library: " +
           library +
           "\n"
           "Start a scene:\n"
           "  halvorin --new ~/my-scene && cd ~/my-scene && halvorin --preview\n"
           "More in the manual: man halvorin\n";
}

}  // namespace halvorin
