// The installed tree end to end: `cmake --install` into a scratch prefix,
// then the installed program, with nothing on the PATH but the system's
// folders, makes a working folder with --new and runs in it: the splash
// picture (its private PCXSHOW), the introduction exactly as without an
// installation, the catalogue, a saved scene.
#include "support/halvorin_run.hpp"
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first fixture use installs the built program once into a scratch prefix, and the tests then
// only read that shared tree. Where a test runs the program, it first has the installed binary
// make a scene folder with --new under an emptied environment, then drives it through a tmux
// session in that folder. Folders are compared whole, as maps from relative path to content, with
// the source library or the build's output as the reference. Within a session each key waits for
// the screen that expects it, because a key sent too early could be taken by the screen before.
const fs::path kLibrary = fs::path(HALVORIN_SOURCE_DIR) / "library";
constexpr const char* kSystemPath = "/usr/bin:/bin";

// Binary mode keeps CR LF pairs and other bytes as they are on disk. A file that can't be opened
// gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keys are relative to the root, so two trees in different places compare equal when they hold the
// same things: NEWPOV.POV right under either root has the key "NEWPOV.POV". Folders are entered as
// "/", so an empty folder counts too. Permissions and times are not compared.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        entries[fs::relative(entry.path(), root).string()] = entry.is_directory() ? "/" : slurp(entry.path());
    }
    return entries;
}

// std::system returns a wait status, not the exit code: on Linux an exit with 3 comes back as 768
// and is unpacked to 3 here. A command ended by a signal, or one that could not be started, gives
// -1, which no exit code can equal.
int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class InstalledTree : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The outcome is only stored here, and SetUp
    // judges it for each test. The log lies beside usr, not in it, so it is no part of the
    // installed tree. The single quotes let the paths hold spaces.
    static void SetUpTestSuite() {
        prefix_ = new WorkFolder();
        const std::string log = (prefix_->path() / "install.log").string();
        installStatus_ = shell("'" CMAKE_COMMAND "' --install '" HALVORIN_BINARY_DIR "' --prefix '" +
                               (prefix_->path() / "usr").string() + "' > '" + log + "' 2>&1");
        installLog_ = slurp(log);
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test looks at a tree that
    // was only partly installed, and the install log is shown as the reason.
    void SetUp() override { ASSERT_EQ(installStatus_, 0) << installLog_; }

    static fs::path root() { return prefix_->path() / "usr"; }

    static inline WorkFolder* prefix_ = nullptr;
    // Starts at -1 so that an installation that never ran is not taken for a success.
    static inline int installStatus_ = -1;
    static inline std::string installLog_;
};

TEST_F(InstalledTree, HoldsTheProgramTheHelperTheLibraryAndTheManualPages) {
    for (const char* file : {"bin/halvorin", "lib/halvorin/PCXSHOW", "share/man/man1/halvorin.1.gz",
                             "share/man/man1/PCXSHOW.1.gz", "share/doc/halvorin/copyright",
                             "share/doc/halvorin/changelog.gz"}) {
        EXPECT_TRUE(fs::is_regular_file(root() / file)) << file;
    }
    EXPECT_FALSE(fs::exists(root() / "bin" / "PCXSHOW")) << "the helper is kept off the PATH";
    // Comparing whole maps catches a file that is missing, one too many, or changed on the way.
    EXPECT_EQ(tree(root() / "share" / "halvorin"), tree(kLibrary));
}

// The first screens of a run without options, each row whole: the splash
// picture, then the introduction with nothing else on the screen.
TEST_F(InstalledTree, RunsFromAnEmptyPathWithTheSplashPicture) {
    WorkFolder home;
    const std::string program = (root() / "bin" / "halvorin").string();
    // env -i drops the whole environment of the test run, leaving the program nothing but PATH.
    // The redirection takes place after the cd, so new.out lands in home, beside the scene folder
    // and outside the comparison below.
    ASSERT_EQ(shell("cd '" + home.path().string() + "' && env -i PATH=" + kSystemPath + " '" + program +
                    "' --new scene > new.out 2>&1"),
              0)
        << home.read("new.out");
    const fs::path scene = home.path() / "scene";
    EXPECT_EQ(tree(scene), tree(kLibrary));

    TmuxOptions options;
    options.command = {program};
    options.workingDir = scene;
    options.env = {{"PATH", kSystemPath}};
    TmuxSession session(options);
    // U+2580 is the upper half block. Finding it near the middle of the 80 by 25 screen shows that
    // the picture has been drawn, since the introduction has no such glyph.
    const Screen splash = session.waitFor(
        "the splash picture", [](const Screen& s) { return s.text(13, 40, 1) == "\u2580"; }, 30s);
    EXPECT_FALSE(splash.contains("not found")) << splash.dump();
    session.sendText(" ");

    const Screen intro = session.waitForText("Press any key to continue");
    // One entry for each screen row. The seven empty strings before the last entry push the prompt
    // down to row 25. The text is compared letter by letter, spelling included.
    const std::vector<std::string> rows = {
        std::string(32, ' ') + "Halvorin v0.1",
        "",
        "     Halvorin is in its earliest stages of development, if you wish, you",
        "may edit the main DEF files to your liking.  Halvorin is not meant to",
        "make full fledged POV files.  This program was desgined to help beginners",
        "and even advanced users more comferatable with the POV-Ray language.",
        "This version was designed to meet the POV-Ray v3.0 public beta test 7a",
        "for Win32s and Win95 specifications, if you have an earlier version this",
        "program may put unwanted data into your POV files...however you can make",
        "this more compatible by editing the NEWPOV.POV, *.DEF, and ENDPOV.POV files.",
        "",
        "",
        "     Anyone who can program in windows, let me know so this can become a",
        "better program, and have a GUI (Graphical User Interface) that will make",
        "people be more at home with the program.",
        "",
        "My e-mail address is: halvorin@example.org",
        "", "", "", "", "", "", "",
        "Press any key to continue",
    };
    // Must be fatal: the loop below indexes up to rows[24] and would read past the end of a
    // shorter list.
    ASSERT_EQ(rows.size(), 25u);
    for (int r = 1; r <= 25; ++r) {
        const std::string& text = rows[static_cast<std::size_t>(r - 1)];
        // Rows are compared at full width, so leftovers to the right of the text fail too. Row 1
        // has 45 characters and gets 35 spaces. No entry may be longer than 80, or the unsigned
        // subtraction would wrap.
        EXPECT_EQ(intro.row(r), text + std::string(80 - text.size(), ' ')) << "row " << r << "\n" << intro.dump();
    }

    session.sendText(" ");
    session.waitForText("Press Escape to save and exit");
    session.sendKeys({"Escape"});
    session.waitForText("Save As what file name -->");
    session.sendText("made.pov");
    session.sendKeys({"Enter"});
    EXPECT_EQ(session.waitForExit(20s), 0);
    const std::string made = slurp(scene / "made.pov");
    // Nothing is inserted in this run, so the saved scene is checked by its two ends against the
    // library's own header and footer files.
    EXPECT_TRUE(made.starts_with(slurp(kLibrary / "NEWPOV.POV")));
    EXPECT_TRUE(made.ends_with(slurp(kLibrary / "ENDPOV.POV")));
}

#ifdef HALVORIN_HAS_PREVIEWS
// The previews the build rendered are installed as they are, read-only to
// everyone but their owner, and the installed program shows them: a first
// F2 with an empty cache, the system's POV-Ray on the PATH.
TEST_F(InstalledTree, HoldsTheShippedPreviewsAndShowsThemOnAFirstF2) {
    const fs::path previews = root() / "share" / "halvorin-previews";
    EXPECT_EQ(tree(previews), tree(fs::path(HALVORIN_BINARY_DIR) / "share" / "halvorin-previews"));
    for (const auto& entry : fs::directory_iterator(previews)) {
        // The mask keeps the nine read, write and execute bits; those left must be exactly 0644.
        EXPECT_EQ(entry.status().permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
            << entry.path();
    }

    WorkFolder home;
    const std::string program = (root() / "bin" / "halvorin").string();
    ASSERT_EQ(shell("cd '" + home.path().string() + "' && env -i PATH=" + kSystemPath + " '" + program +
                    "' --new scene > new.out 2>&1"),
              0)
        << home.read("new.out");
    TmuxOptions options;
    options.command = {program, "--preview"};
    options.workingDir = home.path() / "scene";
    // HOME is the fresh scratch folder, which keeps the real user's files out of the run.
    options.env = {{"PATH", kSystemPath}, {"HOME", home.path().string()}};
    TmuxSession session(options);
    pressUntil(session, " ", "the catalogue", [](const Screen& s) { return s.contains("Press Escape to save and exit"); });
    session.sendKeys({"F2"});
    // Row 25 has to name the preview as installed; a picture alone would not tell where it came
    // from.
    const Screen shown = session.waitFor(
        "the installed preview", [](const Screen& s) { return s.row(25).find("installed preview") != std::string::npos; },
        30s);
    EXPECT_EQ(shown.text(1, 1, 1), "\u2580") << shown.dump();
}
#endif

}  // namespace
}  // namespace halvorin::e2e
