// Saving and the templates end to end: a save with no scene, end-of-text
// bytes in the saved file, names typed with glyphs beyond ASCII, what the
// save must never replace, one run at a time in a folder, a working file
// that is no regular file, failed template copies, temporary files after a
// signal, long names across file systems, and the credits' closing notes.
#include "app/credits.hpp"
#include "support/creation_watch.hpp"
#include "support/halvorin_run.hpp"
#include "support/run_fixture.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kPrompt = "Save As what file name -->";
constexpr std::string_view kKeyPrompt = "Hit any key to return to system";
constexpr std::string_view kLastNotice = "use this program to with POV-Ray v3.0 beta 7a.";
constexpr std::string_view kOneObjectScene = "HEADER\r\nOBJ\r\nFOOTER\r\n";

using test::showBytes;

// The row that starts with the report line of `message`, or 0.
int reportRow(const Screen& screen, std::string_view message) {
    for (int r = 1; r <= screen.height; ++r) {
        if (reportLength(screen.row(r), message) > 0) return r;
    }
    return 0;
}

bool keyPromptShown(const Screen& s) { return s.contains(kKeyPrompt); }

bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Waits for the stop's key prompt, expects the report of `message` on the
// screen and no save prompt, answers the key and returns the exit status.
std::optional<int> expectStop(TmuxSession& session, std::string_view message, const std::string& what) {
    const Screen screen = session.waitFor("the stop's key prompt", keyPromptShown);
    EXPECT_NE(reportRow(screen, message), 0) << what << ": no report \"" << message << "\"\n" << screen.dump();
    EXPECT_FALSE(screen.contains("Cannot save as")) << what << "\n" << screen.dump();
    return answerKeyPrompt(session);
}

// A folder of its own on /dev/shm, when that is another file system than
// the test folders'; removed at the end.
class OtherFileSystem {
public:
    OtherFileSystem() {
        struct stat here {};
        struct stat shm {};
        const fs::path tmp = fs::temp_directory_path();
        if (::stat(tmp.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) return;
        dir_ = fs::path("/dev/shm") / ("halvorin-save-e2e-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~OtherFileSystem() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    OtherFileSystem(const OtherFileSystem&) = delete;
    OtherFileSystem& operator=(const OtherFileSystem&) = delete;
    bool available() const { return !dir_.empty(); }
    const fs::path& path() const { return dir_; }

private:
    fs::path dir_;
};

// One run of halvorin in its own folder, driven to the save prompt.
class SaveRun : public HalvorinRun {
protected:
    // A catalogue of one object whose snippet is "OBJ\r\n".
    void oneObject() {
        folder_.write("DEF/OBJ.DEF", "OBJ\r\n");
        folder_.catalogue({{"Object", "OBJ.DEF"}});
    }
};

// With no scene at the save no name can succeed: one report, status 1, no
// prompt that asks for ever. The --preview run says plainly why above it;
// the run without options shows the report alone.
TEST_F(SaveRun, NoWorkingFileAtTheSaveStopsOnceWithAFailure) {
    constexpr std::string_view kWhy = "Nothing was ever written to TEMP.POV: no NEWPOV.POV, no ENDPOV.POV, no insert.";
    for (const bool preview : {false, true}) {
        WorkFolder folder;
        folder.catalogue({{"Object", "OBJ.DEF"}});  // no NEWPOV.POV, no ENDPOV.POV
        RunOptions options;
        if (preview) options.arguments = {"--preview"};
        session_ = startHalvorin(folder, options);
        passIntroduction(*session_);
        session_->sendKeys({"Escape"});
        const Screen screen = session_->waitFor("the stop's key prompt", keyPromptShown);
        const int report = reportRow(screen, "File not found");
        ASSERT_NE(report, 0) << screen.dump();
        EXPECT_EQ(screen.contains(kWhy), preview) << screen.dump();
        if (preview) {
            EXPECT_TRUE(screen.row(report - 2).starts_with(kWhy)) << "above the report\n" << screen.dump();
        }
        EXPECT_EQ(answerKeyPrompt(*session_), 1) << preview;
        EXPECT_FALSE(folder.exists("TEMP.POV"));
    }
}

TEST_F(SaveRun, AWorkingFileRemovedWhileThePromptWaitsStopsOnceWithAFailure) {
    folder_.templates();
    oneObject();
    start();
    escapeToPrompt();
    fs::remove(folder_.path() / "TEMP.POV");
    answer("y.pov");
    EXPECT_EQ(expectStop(*session_, "File not found", "TEMP.POV removed"), 1);
    EXPECT_FALSE(folder_.exists("y.pov"));
}

// The footer joins TEMP.POV as an append channel would: only a 0x1A among
// the scene's last 128 bytes is written over; the footer's text ends at its
// first 0x1A; an insert over a 0x1A drops what stood after it. A 0x1A
// further back is the header's own byte and stays, and so does everything
// inserted after it (the old text-mode copy cut the scene at it).
TEST_F(SaveRun, TheFooterJoinsTheSceneByTheAppendRule) {
    struct Case {
        const char* what;
        std::string header;
        std::string footer;
        bool insert;
        std::string saved;
    };
    const std::string farMark = "0123456789\x1a" + std::string(189, 'x');
    const Case cases[] = {
        {"Escape at once", "// HEADER\r\n\x1a", "// FOOTER\r\n\x1atrailing\r\n", false, "// HEADER\r\n// FOOTER\r\n"},
        {"one insert over a 0x1A with bytes after it", "// HEADER\r\nx\x1aJUNKJUNKJUNKJUNK", "// FOOTER", true,
         "// HEADER\r\nx// S1\r\n// FOOTER"},
        {"a 0x1A far before the end", "// HEADER\r\n\x1a" + std::string(300, 'J'), "// FOOTER\r\n", false,
         "// HEADER\r\n\x1a" + std::string(300, 'J') + "// FOOTER\r\n"},
        {"a 0x1A 190 bytes before the end, one insert", farMark, "FTR\r\n", true, farMark + "// S1\r\nFTR\r\n"},
    };
    for (const Case& c : cases) {
        WorkFolder folder;
        folder.write("NEWPOV.POV", c.header);
        folder.write("ENDPOV.POV", c.footer);
        folder.write("DEF/S1.DEF", "// S1\r\n");
        folder.catalogue({{"S1", "S1.DEF"}});
        session_ = startHalvorin(folder);
        passIntroduction(*session_);
        if (c.insert) session_->sendKeys({"Enter"});
        escapeToPrompt();
        answer("scene.pov");
        expectNormalEnd(c.what);
        EXPECT_BYTES(folder.read("scene.pov"), c.saved) << c.what;
    }
}

// The file gets the name the user saw: the UTF-8 form of the glyphs.
TEST_F(SaveRun, ANameWithGlyphsBeyondAsciiIsSavedAsItWasShown) {
    folder_.templates();
    oneObject();
    start();
    escapeToPrompt();
    const std::string typed = "café ñ ½ ░.pov";
    session_->sendText(typed);
    session_->waitFor("the name on the screen", [&](const Screen& s) { return s.row(1).find(typed) != std::string::npos; });
    session_->sendKeys({"Enter"});
    expectNormalEnd("a name beyond ASCII");
    EXPECT_BYTES(folder_.read(typed), "HEADER\r\nFOOTER\r\n");
    for (const auto& e : fs::directory_iterator(folder_.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == typed || name == "INSERT.TXT" || name == "NEWPOV.POV" || name == "ENDPOV.POV" ||
                    name == "DEF")
            << "stray file " << showBytes(name);
    }
}

// The working folder's own files, however they are spelled, and what is no
// regular file, are refused with the reason and the name asked again.
TEST_F(SaveRun, TheSaveRefusesTheFolderOwnFilesAndWhatIsNoRegularFile) {
    folder_.templates();
    oneObject();
    folder_.write("WRENHOLT.PCX", "picture");
    folder_.write("DEF/SUB/MORE.DEF", "more");
    ASSERT_EQ(::mkfifo((folder_.path() / "fifo").c_str(), 0644), 0);
    const bool device = ::mknod((folder_.path() / "mynull").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    fs::create_directories(folder_.path() / "dir");
    const std::string insertText = folder_.read("INSERT.TXT");
    struct Attempt {
        std::string typed;
        std::string reason;
    };
    std::vector<Attempt> attempts{
        {"INSERT.TXT", "that is the program's own INSERT.TXT"},
        {"dir/../NEWPOV.POV", "that is the program's own NEWPOV.POV"},
        {(folder_.path() / "ENDPOV.POV").string(), "that is the program's own ENDPOV.POV"},
        {"WRENHOLT.PCX", "that is the program's own WRENHOLT.PCX"},
        {"./DEF/OBJ.DEF", "that is in DEF, the program's own folder"},
        {"DEF/SUB/MORE.DEF", "that is in DEF, the program's own folder"},
        {"TEMP.POV", "that is the working file TEMP.POV itself"},
        {"fifo", "that is a named pipe, not a file"},
        {"dir", "that is a folder"},
    };
    if (device) attempts.push_back({"mynull", "that is a device, not a file"});
    start();
    session_->sendKeys({"Enter"});
    escapeToPrompt();
    for (const Attempt& a : attempts) {
        answer(a.typed);
        // On the one row above the prompt, whole: a name too long for it is
        // shortened in its middle, the start and the end kept.
        const std::string before = "Cannot save as \"";
        const std::string after = "\": " + a.reason;
        const std::string line = before + a.typed + after;
        const Screen shown = session_->waitFor(line, [&](const Screen& s) {
            const int r = s.cursor.row;
            if (r < 2 || s.text(r, 1, static_cast<int>(kPrompt.size())) != kPrompt ||
                !blank(s.row(r).substr(kPrompt.size())) || s.cursor.column != static_cast<int>(kPrompt.size()) + 1) {
                return false;
            }
            std::string row = s.row(r - 1);
            row.erase(row.find_last_not_of(' ') + 1);
            if (line.size() <= 80) return row == line;
            return row.size() <= 80 && row.starts_with(before + a.typed.substr(0, 8)) && row.find("...") != std::string::npos &&
                   row.ends_with(a.typed.substr(a.typed.size() - 8) + after);
        });
        EXPECT_TRUE(shown.row(shown.cursor.row - 1).starts_with(before)) << shown.dump();
        EXPECT_BYTES(folder_.read("TEMP.POV"), kOneObjectScene) << a.typed;
    }
    answer("ok.pov");
    expectNormalEnd("after the refusals");
    EXPECT_BYTES(folder_.read("ok.pov"), kOneObjectScene);
    EXPECT_BYTES(folder_.read("INSERT.TXT"), insertText);
    EXPECT_BYTES(folder_.read("NEWPOV.POV"), "HEADER\r\n");
    EXPECT_BYTES(folder_.read("ENDPOV.POV"), "FOOTER\r\n");
    EXPECT_BYTES(folder_.read("WRENHOLT.PCX"), "picture");
    EXPECT_BYTES(folder_.read("DEF/OBJ.DEF"), "OBJ\r\n");
    EXPECT_BYTES(folder_.read("DEF/SUB/MORE.DEF"), "more");
    EXPECT_TRUE(fs::is_fifo(folder_.path() / "fifo"));
    EXPECT_TRUE(fs::is_directory(folder_.path() / "dir"));
    if (device) {
        EXPECT_TRUE(fs::is_character_file(folder_.path() / "mynull"));
    }
}

// A second run in a folder where one is under way ends at once with one
// line and status 2, before it touches TEMP.POV or the terminal; the first
// run goes on to its save.
TEST_F(SaveRun, ASecondRunInTheSameFolderEndsAtOnce) {
    folder_.templates();
    oneObject();
    start();
    session_->sendKeys({"Enter"});
    session_->waitFor("the insert", [&](const Screen&) { return folder_.read("TEMP.POV") == "HEADER\r\nOBJ\r\n"; });
    auto second = startHalvorin(folder_);
    const std::string line = "Halvorin is already running in this folder; only one run at a time may use it";
    const Screen screen = second->waitForText(line);
    EXPECT_EQ(second->waitForExit(), 2);
    EXPECT_FALSE(screen.contains("Press any key to continue")) << screen.dump();
    EXPECT_BYTES(folder_.read("TEMP.POV"), "HEADER\r\nOBJ\r\n");
    escapeToPrompt();
    answer("first.pov");
    expectNormalEnd("the first run");
    EXPECT_BYTES(folder_.read("first.pov"), kOneObjectScene);
}

// The lock is the run's own: a command that it started and that lives on
// (here a splash viewer that leaves a process behind) does not hold it.
TEST_F(SaveRun, TheLockIsNotHeldByWhatTheRunStarted) {
    folder_.templates();
    oneObject();
    const std::string interpreter =
        writeStandInViewer(folder_, "#!/bin/sh\nsleep 60 &\necho $! > \"$PWD/viewer.pid\"\n");
    const RunOptions options{.env = {{"COMSPEC", interpreter}}};
    start(options);
    escapeToPrompt();
    answer("first.pov");
    expectNormalEnd("the first run");
    const std::string pid = folder_.read("viewer.pid");
    ASSERT_FALSE(pid.empty());
    const std::string proc = "/proc/" + pid.substr(0, pid.find('\n'));
    EXPECT_TRUE(fs::exists(proc)) << "the viewer's child is still running";
    // The first session stays open: ending its tmux server would end the
    // viewer's child with it.
    auto second = startHalvorin(folder_, options);
    const Screen screen = second->waitFor("the second run's introduction or its refusal", [](const Screen& s) {
        return s.contains("Press any key to continue") || s.contains("already running");
    });
    EXPECT_TRUE(screen.contains("Press any key to continue")) << screen.dump();
    ::kill(std::stoi(pid), SIGTERM);
}

// The working file is only ever a regular file: a folder or a symbolic link
// in its place is reported, never moved, renamed or written through.
TEST_F(SaveRun, AWorkingFileThatIsNoRegularFileIsReported) {
    struct Case {
        const char* what;
        bool header;
        bool footer;
        bool link;  // a symbolic link to a file outside, else a folder
    };
    const Case cases[] = {
        {"a folder, no templates", false, false, false},
        {"a folder, only the footer", false, true, false},
        {"a folder, both templates", true, true, false},
        {"a link outside, only the footer", false, true, true},
    };
    for (const Case& c : cases) {
        WorkFolder folder;
        fs::create_directories(folder.path() / "outside");
        folder.write("outside/scene.pov", "not yours\r\n");
        if (c.header) folder.write("NEWPOV.POV", "HEADER\r\n");
        if (c.footer) folder.write("ENDPOV.POV", "FOOTER\r\n");
        folder.write("DEF/OBJ.DEF", "OBJ\r\n");
        folder.catalogue({{"Object", "OBJ.DEF"}});
        if (c.link) {
            fs::create_symlink(folder.path() / "outside/scene.pov", folder.path() / "TEMP.POV");
        } else {
            folder.write("TEMP.POV/inside", "kept");
        }
        session_ = startHalvorin(folder);
        session_->waitForText("Press any key to continue");
        session_->sendText(" ");
        if (!c.header) {
            session_->waitForText("Press Escape to save and exit");
            session_->sendKeys({"Escape"});
        }
        EXPECT_EQ(expectStop(*session_, "Path/File access error", c.what), 1) << c.what;
        EXPECT_FALSE(folder.exists("saved.pov")) << c.what;
        EXPECT_BYTES(folder.read("outside/scene.pov"), "not yours\r\n") << c.what;
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink(folder.path() / "TEMP.POV")) << c.what;
        } else {
            EXPECT_BYTES(folder.read("TEMP.POV/inside"), "kept") << c.what;
        }
    }
}

// A footer that cannot be added is a failure: "Disk full", status 1, and
// TEMP.POV keeps the scene without any part of the footer.
TEST_F(SaveRun, AFooterThatCannotBeAddedStopsTheRunWithTheSceneKept) {
    const std::string header = "// HEADER " + std::string(1000, 'h') + "\r\n";
    folder_.write("NEWPOV.POV", header);
    folder_.write("ENDPOV.POV", "// FOOTER " + std::string(1000, 'f') + "\r\n");
    oneObject();
    start({.prefix = {"prlimit", "--fsize=1900", "--"}});
    session_->sendKeys({"Enter"});
    session_->waitFor("the insert", [&](const Screen&) { return folder_.read("TEMP.POV") == header + "OBJ\r\n"; });
    session_->sendKeys({"Escape"});
    EXPECT_EQ(expectStop(*session_, "Disk full", "a file size limit"), 1);
    EXPECT_BYTES(folder_.read("TEMP.POV"), header + "OBJ\r\n");
    EXPECT_TRUE(temporaries(folder_.path()).empty());
}

// A header that is there and cannot be copied stops the run at the start,
// before anything is appended to the TEMP.POV of an earlier run.
TEST_F(SaveRun, AHeaderThatCannotBeCopiedStopsTheRunBeforeTheCatalogue) {
    struct Case {
        const char* what;
        std::vector<std::string> prefix;
        const char* message;
    };
    const Case cases[] = {
        {"a file size limit", {"prlimit", "--fsize=1900", "--"}, "Disk full"},
        {"no descriptor left", {"prlimit", "--nofile=4", "--"}, "Too many files"},
    };
    for (const Case& c : cases) {
        WorkFolder folder;
        folder.write("NEWPOV.POV", "// HEADER " + std::string(3000, 'h') + "\r\n");
        folder.write("ENDPOV.POV", "FOOTER\r\n");
        folder.write("TEMP.POV", "STALE SCENE\r\n");
        folder.write("DEF/OBJ.DEF", "OBJ\r\n");
        folder.catalogue({{"Object", "OBJ.DEF"}});
        session_ = startHalvorin(folder, {.prefix = c.prefix});
        session_->waitForText("Press any key to continue");
        session_->sendText(" ");
        EXPECT_EQ(expectStop(*session_, c.message, c.what), 1) << c.what;
        EXPECT_BYTES(folder.read("TEMP.POV"), "STALE SCENE\r\n") << c.what;
        EXPECT_TRUE(temporaries(folder.path()).empty()) << c.what;
    }
}

// A header of `size` bytes (whole MB of 'h'), long enough to copy that a
// signal can meet the copy.
void writeLargeHeader(const WorkFolder& folder, std::uintmax_t size) {
    std::ofstream header(folder.path() / "NEWPOV.POV", std::ios::binary);
    const std::string block(1 << 20, 'h');
    for (std::uintmax_t i = 0; i < (size >> 20); ++i) header << block;
}

// A header of 256 MB takes a while to copy: SIGTERM the moment the copy's
// temporary file appears. Whether the signal meets the copy or comes just
// after it, no temporary file is left and TEMP.POV is the old one or the
// whole header, never a part.
TEST_F(SaveRun, ASignalDuringTheHeaderCopyLeavesNoTemporaryFile) {
    constexpr std::uintmax_t kSize = 256u << 20;
    writeLargeHeader(folder_, kSize);
    folder_.write("TEMP.POV", "STALE\r\n");
    oneObject();
    session_ = startHalvorin(folder_);
    session_->waitForText("Press any key to continue");
    const int program = session_->programPid();
    CreationWatch watch(folder_.path());
    session_->sendText(" ");
    ASSERT_TRUE(watch.waitFor(".halvorin-")) << "no temporary file was made";
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    EXPECT_EQ(session_->waitForExit(), 128 + SIGTERM);
    EXPECT_TRUE(temporaries(folder_.path()).empty()) << temporaries(folder_.path()).front();
    const auto size = fs::file_size(folder_.path() / "TEMP.POV");
    EXPECT_TRUE(size == 7 || size == kSize) << size;
}

// The same for a save across file systems, whose copy goes to a temporary
// file in the target's folder.
TEST_F(SaveRun, ASignalDuringASaveAcrossFileSystemsLeavesNoTemporaryFile) {
    OtherFileSystem other;
    if (!other.available()) GTEST_SKIP() << "no second file system at /dev/shm";
    constexpr std::uintmax_t kSize = 256u << 20;
    writeLargeHeader(folder_, kSize);
    folder_.write("ENDPOV.POV", "FOOTER\r\n");
    oneObject();
    session_ = startHalvorin(folder_);
    passIntroduction(*session_);
    session_->sendKeys({"Escape"});
    session_->waitFor("the save prompt", [](const Screen& s) { return s.contains(kPrompt); }, 60s);
    const int program = session_->programPid();
    CreationWatch watch(other.path());
    answer((other.path() / "scene.pov").string());
    ASSERT_TRUE(watch.waitFor(".halvorin-")) << "no temporary file was made";
    ::kill(program, SIGTERM);
    // A signal that comes only after the save has ended finds nothing to end.
    const std::optional<int> status = session_->waitForExit();
    EXPECT_TRUE(status == 128 + SIGTERM || status == 0) << (status ? *status : -1);
    EXPECT_TRUE(temporaries(other.path()).empty()) << temporaries(other.path()).front();
    // The copy is renamed into place only when it is whole.
    if (fs::exists(other.path() / "scene.pov")) {
        EXPECT_EQ(fs::file_size(other.path() / "scene.pov"), kSize + 8);
    } else {
        EXPECT_EQ(fs::file_size(folder_.path() / "TEMP.POV"), kSize + 8);
    }
}

// The temporary copy's name is short and its own, so a name as long as the
// file system allows is saved across file systems.
TEST_F(SaveRun, ALongNameIsSavedAcrossFileSystems) {
    OtherFileSystem other;
    if (!other.available()) GTEST_SKIP() << "no second file system at /dev/shm";
    folder_.templates();
    oneObject();
    start();
    session_->sendKeys({"Enter"});
    escapeToPrompt();
    // The entry takes 255 characters: the folder on the other file system
    // is reached through a short link in the working folder.
    fs::create_directory_symlink(other.path(), folder_.path() / "s");
    const fs::path target = other.path() / std::string(240, 'b');
    answer("s/" + std::string(240, 'b'));
    expectNormalEnd("a long name");
    EXPECT_BYTES(folder_.read(target.string()), kOneObjectScene);
    EXPECT_TRUE(temporaries(other.path()).empty());
}

// The closing notes hold for every name: none says the scene is in this
// folder, and the command they give renders the saved scene into the
// picture they name (beside the scene, with .png for the extension).
TEST_F(SaveRun, TheCreditsNotesHoldForAScenePutInAnotherFolder) {
    folder_.templates();
    oneObject();
    fs::create_directories(folder_.path() / "sub");
    start();
    escapeToPrompt();
    answer("sub/scene.pov");
    const Screen screen = session_->waitForText(kLastNotice);
    EXPECT_EQ(session_->waitForExit(), 0);
    ASSERT_TRUE(folder_.exists("sub/scene.pov"));
    std::string notes;
    for (int r = 19; r <= 22; ++r) notes += screen.row(r) + "\n";
    EXPECT_EQ(notes.find("this folder"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("<name>.png"), std::string::npos) << notes;
    // The first notice names the file where it was saved.
    std::string saved = savedNotice((fs::canonical(folder_.path()) / "sub/scene.pov").string());
    saved.resize(80, ' ');
    EXPECT_EQ(screen.row(19), saved);
    // The second gives the command for the name as it was typed, and the
    // picture it writes; run from the working folder (on a scene POV-Ray
    // can render, and smaller), it writes that picture.
    const std::string row20 = screen.row(20);
    EXPECT_EQ(row20.substr(0, row20.find_last_not_of(' ') + 1),
              "    povray -D +Isub/scene.pov +W800 +H600  (it writes sub/scene.png)");
    folder_.write("sub/scene.pov", "camera { location <0, 0, -3> look_at 0 }\nsphere { 0, 1 pigment { rgb 1 } }\n");
    const std::string command = row20.substr(4, row20.find(" +W800") - 4);
    const std::string run = "cd '" + folder_.path().string() + "' && " + command + " +W8 +H8 -GA > povray.out 2>&1";
    ASSERT_EQ(std::system(run.c_str()), 0) << folder_.read("povray.out");
    EXPECT_TRUE(folder_.exists("sub/scene.png")) << folder_.read("povray.out");
}

}  // namespace
}  // namespace halvorin::e2e
