// The command line of the real program: each option's output, error text
// and exit status, and --new making a working folder, refusing an existing
// name and leaving nothing behind when it fails.
#include "support/halvorin_run.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kProgram = HALVORIN_BINARY;
const fs::path kLibrary = fs::path(HALVORIN_SOURCE_DIR) / "library";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the words in `dir` with standard input from /dev/null and the two
// outputs caught in files, or standard output sent to `stdoutFile`.
Outcome run(const std::vector<std::string>& words, const fs::path& dir, const std::string& stdoutFile = "") {
    const fs::path out = dir / ".out";
    const fs::path err = dir / ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(stdoutFile.empty() ? out.c_str() : stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv;
        std::vector<std::string> copy = words;
        for (std::string& w : copy) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), slurp(out), slurp(err)};
    fs::remove(out);
    fs::remove(err);
    return outcome;
}

std::vector<std::string> halvorin(std::vector<std::string> arguments, const fs::path& program = kProgram) {
    arguments.insert(arguments.begin(), program.string());
    return arguments;
}

// Every file and folder under root by relative path: a folder maps to "/",
// a file to its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        entries[name] = entry.is_directory() ? "/" : slurp(entry.path());
    }
    return entries;
}

std::string usage(const std::string& reason) { return "halvorin: " + reason + "\nTry 'halvorin --help'.\n"; }

TEST(CommandLine, OptionsGiveTheirTextsAndStatuses) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // a prefix of standard output
        std::string err;  // all of standard error
    };
    const std::vector<Case> cases = {
        {{"--version"}, 0, "halvorin 0.1\n", ""},
        {{"--help"}, 0, "Usage: halvorin [OPTION]\n", ""},
        {{"--version", "--help"}, 0, "Usage: halvorin [OPTION]\n", ""},
        {{"--x"}, 2, "", usage("unknown option '--x'")},
        {{"-x"}, 2, "", usage("unknown option '-x'")},
        {{"INSERT.TXT"}, 2, "", usage("unexpected argument 'INSERT.TXT'")},
        {{"--new"}, 2, "", usage("option '--new' needs a folder")},
        {{"--help=1"}, 2, "", usage("option '--help' takes no argument")},
        {{"--view"}, 2, "", usage("option '--view' needs a file")},
        {{"--new", "a", "--new", "b"}, 2, "", usage("option '--new' is given twice")},
    };
    WorkFolder folder;
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& w : c.arguments) words += " " + w;
        SCOPED_TRACE("halvorin" + words);
        const Outcome outcome = run(halvorin(c.arguments), folder.path());
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_TRUE(outcome.out.starts_with(c.out)) << outcome.out;
        if (c.out.empty()) {
            EXPECT_EQ(outcome.out, "");
        }
        EXPECT_EQ(outcome.err, c.err);
    }
    // Nothing of a refused command line is made.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(CommandLine, HelpNamesTheLibraryBesideTheProgram) {
    WorkFolder folder;
    const Outcome outcome = run(halvorin({"--help"}), folder.path());
    const fs::path library = kProgram.parent_path().parent_path() / "share" / "halvorin";
    EXPECT_NE(outcome.out.find("The shipped library: " + library.string() + "\n"), std::string::npos) << outcome.out;
}

TEST(CommandLine, AnOutputThatCannotBeWrittenIsReported) {
    WorkFolder folder;
    for (const char* option : {"--help", "--version"}) {
        const Outcome outcome = run(halvorin({option}), folder.path(), "/dev/full");
        EXPECT_EQ(outcome.status, 1) << option;
        EXPECT_EQ(outcome.err, "halvorin: write error: the disk is full\n") << option;
    }
}

// The "cd" line can be pasted as it is: quoted for the shell, "./" before a
// leading '-' (cd would read it as an option). A name with an Escape or a
// line end is printed through the printable filter, and then the line only
// says what to do.
TEST(CommandLine, NewMakesACopyOfTheLibraryByteForByte) {
    struct Case {
        std::string name;
        std::string shown;   // the folder as the first line prints it
        std::string goOn;    // the second line
    };
    const auto cd = [](const std::string& word) { return "Go on with: cd " + word + " && halvorin --preview\n"; };
    const std::string unpasteable = "Go on with: cd into the new folder, then halvorin --preview\n";
    const Case cases[] = {
        {"scene", "scene", cd("scene")},
        {"my scene", "my scene", cd("'my scene'")},
        {"it's", "it's", cd("'it'\\''s'")},
        {"-dash", "-dash", cd("./-dash")},
        {"-a b", "-a b", cd("'./-a b'")},
        {"caf\u00e9", "caf\u00e9", cd("'caf\u00e9'")},
        {"a\x1b]0;owned\x07" "b", "a?]0;owned?b", unpasteable},
        {"two\nlines", "two?lines", unpasteable},
    };
    for (const Case& c : cases) {
        WorkFolder folder;
        const Outcome outcome = run(halvorin({"--new", c.name}), folder.path());
        EXPECT_EQ(outcome.status, 0) << c.shown;
        EXPECT_EQ(outcome.err, "") << c.shown;
        EXPECT_EQ(outcome.out, "Made the working folder " + c.shown + " from the shipped library.\n" + c.goOn);
        EXPECT_EQ(tree(folder.path() / c.name), tree(kLibrary)) << c.shown;
    }
}

// A file-size limit met while the library is copied is told as such, not
// as an input/output error, and nothing is left.
TEST(CommandLine, NewUnderAFileSizeLimitSaysTheFileWasTooLarge) {
    WorkFolder folder;
    const Outcome outcome =
        run({"/bin/sh", "-c", "ulimit -f 4 && exec \"$0\" --new scene", kProgram.string()}, folder.path());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("halvorin: cannot copy '/")) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("': the file was too large or the disk is full; nothing was made\n"))
        << outcome.err;
    EXPECT_FALSE(fs::exists(folder.path() / "scene"));
}

TEST(CommandLine, NewRefusesANameThatExistsAndChangesNothing) {
    WorkFolder folder;
    folder.write("old/mine.pov", "my scene\r\n");
    folder.write("file", "a file\n");
    fs::create_symlink("nowhere", folder.path() / "dangling");
    const auto before = tree(folder.path());
    for (const char* name : {"old", "file", "dangling", "old/"}) {
        const Outcome outcome = run(halvorin({"--new", name}), folder.path());
        EXPECT_EQ(outcome.status, 2) << name;
        EXPECT_EQ(outcome.out, "") << name;
        EXPECT_EQ(outcome.err, std::string("halvorin: '") + name + "' already exists; --new makes a new folder\n");
    }
    folder.write("esc\x1b[2J", "");
    const Outcome outcome = run(halvorin({"--new", "esc\x1b[2J"}), folder.path());
    EXPECT_EQ(outcome.err, "halvorin: 'esc?[2J' already exists; --new makes a new folder\n");
    fs::remove(folder.path() / "esc\x1b[2J");
    EXPECT_EQ(tree(folder.path()), before);
    EXPECT_EQ(fs::read_symlink(folder.path() / "dangling"), "nowhere");
}

// Root may write almost anywhere: the folder that cannot be made is one
// under /proc, and one in a folder that the user nobody cannot write.
TEST(CommandLine, NewIntoAnUnwritablePlaceGivesTheReasonAndLeavesNothing) {
    WorkFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    struct Case {
        std::vector<std::string> words;
        fs::path target;
        std::string reason;
    };
    // The unprivileged user runs a copy of the installed tree in a folder it
    // may read: the build tree may lie under one that only root can enter.
    WorkFolder prefix;
    ::chmod(prefix.path().c_str(), 0755);
    fs::create_directories(prefix.path() / "bin");
    fs::create_directories(prefix.path() / "share");
    fs::copy_file(kProgram, prefix.path() / "bin" / "halvorin");
    fs::copy(kLibrary, prefix.path() / "share" / "halvorin", fs::copy_options::recursive);
    const fs::path proc = "/proc/halvorin-" + std::to_string(::getpid());
    const std::vector<Case> cases = {
        {halvorin({"--new", proc.string()}), proc, "no such file or folder"},
        {halvorin({"--new", "missing/scene"}), folder.path() / "missing", "no such file or folder"},
        {{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
          (prefix.path() / "bin" / "halvorin").string(), "--new", "scene"},
         folder.path() / "scene",
         "permission denied"},
    };
    for (const Case& c : cases) {
        const std::string name = c.words.back();
        const Outcome outcome = run(c.words, folder.path());
        EXPECT_EQ(outcome.status, 1) << name;
        EXPECT_EQ(outcome.out, "") << name;
        EXPECT_EQ(outcome.err, "halvorin: cannot make the folder '" + name + "': " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.target))) << name;
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// An installed tree of its own: the program copied to prefix/bin (it finds
// its library from its own file) and a library that the copy stumbles on
// after it has made the folder and some of its files.
class BrokenLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(prefix_.path() / "bin");
        fs::create_directories(prefix_.path() / "share");
        fs::copy_file(kProgram, program_);
        fs::copy(kLibrary, library_, fs::copy_options::recursive);
    }
    WorkFolder prefix_;
    WorkFolder work_;
    const fs::path program_ = prefix_.path() / "bin" / "halvorin";
    const fs::path library_ = prefix_.path() / "share" / "halvorin";
};

TEST_F(BrokenLibrary, ACopyThatFailsHalfwayRemovesWhatItMade) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& library);
        std::string file;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a dangling link", [](const fs::path& l) { fs::create_symlink("gone", l / "DEF" / "ZZ.DEF"); }, "DEF/ZZ.DEF",
         "no such file or folder"},
        {"a FIFO", [](const fs::path& l) { ::mkfifo((l / "DEF" / "ZZ.DEF").c_str(), 0644); }, "DEF/ZZ.DEF",
         "not a regular file or folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(library_ / "DEF" / "ZZ.DEF");
        c.spoil(library_);
        const Outcome outcome = run(halvorin({"--new", "scene"}, program_), work_.path());
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "halvorin: cannot copy '" + (library_ / c.file).string() + "': " + c.reason +
                                   "; nothing was made\n");
        EXPECT_TRUE(fs::is_empty(work_.path()));
    }
}

TEST_F(BrokenLibrary, ANewFolderInsideTheLibraryOrNoLibraryIsRefused) {
    Outcome outcome = run(halvorin({"--new", (library_ / "DEF" / "MINE").string()}, program_), work_.path());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "halvorin: '" + (library_ / "DEF" / "MINE").string() + "' is inside the shipped library\n");
    EXPECT_FALSE(fs::exists(library_ / "DEF" / "MINE"));

    fs::remove_all(library_);
    outcome = run(halvorin({"--new", "scene"}, program_), work_.path());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "halvorin: the shipped library is missing from '" + library_.string() +
                               "'; reinstall Halvorin\n");
    EXPECT_TRUE(fs::is_empty(work_.path()));
}

}  // namespace
}  // namespace halvorin::e2e
