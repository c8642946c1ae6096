// The command line parser: arguments in, the options or the one-line reason
// out; and the texts of --help and --version.
#include "app/options.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

namespace halvorin {
namespace {

// Runs parseOptions over a table of argument lists and compares each result with the expected
// error and, where no error is expected, with the expected options. A row that expects an error
// therefore says nothing about the options left in the result. The expected options come from
// make, and joined labels a failing row with its arguments. The remaining tests call the parser
// repeatedly and check the usage, version and help texts, sharing no state between them.
struct ParseCase {
    std::vector<std::string> arguments;
    Options options;    // expected when error is empty
    std::string error;  // expected reason
};

// Options from flags ('h' help, 'v' version, 'p' preview) and the values.
Options make(std::string_view flags, std::string newFolder = "", std::string viewFile = "") {
    // Starts from a default Options and looks each letter up separately, so their order does not
    // matter: "hv" sets help and version and leaves preview false.
    Options o;
    o.help = flags.find('h') != std::string_view::npos;
    o.version = flags.find('v') != std::string_view::npos;
    o.preview = flags.find('p') != std::string_view::npos;
    o.newFolder = std::move(newFolder);
    o.viewFile = std::move(viewFile);
    return o;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    // The brackets keep word boundaries and empty words visible: {"--new", ""} gives "[--new][]",
    // while {"--new"} gives "[--new]".
    for (const std::string& w : words) out += "[" + w + "]";
    return out;
}

TEST(Options, ParseTable) {
    // A shortened name counts when it fits one option: "--vers" fits only --version, but "--v"
    // also fits --view and is refused. The word after --new is its value even with a leading dash,
    // as "-odd" shows, and an empty value is treated like a missing one.
    const std::vector<ParseCase> cases = {
        {{}, {}, ""},
        {{"--help"}, make("h"), ""},
        {{"--version"}, make("v"), ""},
        {{"--vers"}, make("v"), ""},
        {{"--new", "scene"}, make("", "scene"), ""},
        {{"--new=scene"}, make("", "scene"), ""},
        {{"--new", "my scene/a b"}, make("", "my scene/a b"), ""},
        {{"--new", "-odd"}, make("", "-odd"), ""},
        {{"--preview"}, make("p"), ""},
        {{"--view", "scene.pov"}, make("", "", "scene.pov"), ""},
        {{"--preview", "--view", "s.pov"}, make("p", "", "s.pov"), ""},
        {{"--help", "--version"}, make("hv"), ""},
        {{"--help", "--new", "x"}, make("h", "x"), ""},
        {{"--", "--help"}, {}, "unexpected argument '--help'"},
        {{"--x"}, {}, "unknown option '--x'"},
        {{"--x=1"}, {}, "unknown option '--x=1'"},
        {{"--helpme"}, {}, "unknown option '--helpme'"},
        {{"-x"}, {}, "unknown option '-x'"},
        {{"-h"}, {}, "unknown option '-h'"},
        {{"-"}, {}, "unexpected argument '-'"},
        {{"--preview", "--bogus"}, {}, "unknown option '--bogus'"},
        {{"--v"}, {}, "option '--v' is ambiguous: '--version' '--view'"},
        {{"--v=1"}, {}, "option '--v' is ambiguous: '--version' '--view'"},
        {{"--new"}, {}, "option '--new' needs a folder"},
        {{"--new="}, {}, "option '--new' needs a folder"},
        {{"--new", ""}, {}, "option '--new' needs a folder"},
        {{"--view"}, {}, "option '--view' needs a file"},
        {{"--view", ""}, {}, "option '--view' needs a file"},
        {{"--help=yes"}, {}, "option '--help' takes no argument"},
        {{"--preview=1"}, {}, "option '--preview' takes no argument"},
        {{"scene"}, {}, "unexpected argument 'scene'"},
        {{"--new", "a", "b"}, {}, "unexpected argument 'b'"},
        {{"b", "--new", "a"}, {}, "unexpected argument 'b'"},
        {{"--new", "a", "--new", "b"}, {}, "option '--new' is given twice"},
        {{"--view", "a", "--view", "b"}, {}, "option '--view' is given twice"},
        {{"--new", "a", "--preview"}, {}, "options '--new' and '--preview' do not go together"},
        {{"--view", "v", "--new", "a"}, {}, "options '--new' and '--view' do not go together"},
    };
    for (const ParseCase& c : cases) {
        // The trace lasts for one pass of the loop, so it marks both expectations below with this
        // row's arguments.
        SCOPED_TRACE(joined(c.arguments));
        const ParsedOptions parsed = parseOptions(c.arguments);
        EXPECT_EQ(parsed.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(parsed.options, c.options);
        }
    }
}

// The parser keeps no state from one call to the next.
TEST(Options, ParsingTwiceGivesTheSame) {
    // The failing call is repeated and then followed by good ones, so an error or a reading
    // position left over from an earlier call would show.
    EXPECT_EQ(parseOptions({"--x"}).error, "unknown option '--x'");
    EXPECT_EQ(parseOptions({"--x"}).error, "unknown option '--x'");
    EXPECT_EQ(parseOptions({"--new", "a"}).options.newFolder, "a");
    EXPECT_TRUE(parseOptions({"--help"}).options.help);
}

TEST(Options, UsageErrorIsTwoLines) {
    // The reason goes in bare; the program name, the hint and both line ends are added by
    // usageErrorText.
    EXPECT_EQ(usageErrorText("unknown option '--x'"), "halvorin: unknown option '--x'\nTry 'halvorin --help'.\n");
}

TEST(Options, VersionIsOneLine) { EXPECT_EQ(versionText(), "halvorin 0.1\n"); }

TEST(Options, HelpFitsEightyColumnsAndNamesEveryOptionAndTheLibrary) {
    const std::string help = helpText("/opt/x/share/halvorin");
    std::istringstream lines(help);
    int count = 0;
    // getline drops the line end, so size() counts the bytes of the text alone; 79 is the longest
    // line allowed.
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    }
    // Without a least number of lines, an empty text would pass the loop above unnoticed.
    EXPECT_GT(count, 10);
    // getline returns a last line with or without its line end, so that end needs a check of its
    // own.
    EXPECT_TRUE(help.ends_with("\n"));
    // Entries that end in a line feed also require the text to stop there, as the library path
    // must with nothing after it.
    for (const char* word : {"--new DIR", "--preview", "--view FILE", "--help", "--version",
                             "The shipped library: /opt/x/share/halvorin\n", "catalogue", "Escape", "man halvorin",
                             // the keys of the --preview run
                             "F2", "F5", "PgDn", "PgUp", "Backspace takes back",
                             // the way in leads to the run that has everything
                             "halvorin --new ~/my-scene && cd ~/my-scene && halvorin --preview\n"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace halvorin
