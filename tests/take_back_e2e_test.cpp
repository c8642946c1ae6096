// Take-back in the --preview run, end to end in tmux: Backspace cuts
// TEMP.POV back to exactly where the newest insert began, one insert more
// each time down to the header, and says so on row 25; a TEMP.POV changed
// outside the run is never cut; a run ended in the middle of an insert, by
// any signal or a full disk, leaves the header and whole inserts only.
#include "support/preview_fixture.hpp"
#include "support/creation_watch.hpp"
#include "support/halvorin_run.hpp"
#include "support/test_support.hpp"

#include "app/catalogue_grid.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader = "HEADER\r\n";
constexpr const char* kFooter = "FOOTER\r\n";
constexpr const char* kA = "sphere { 0, 1 }\r\n";
constexpr const char* kB = "box { 0, 1 }\r\n";

bool highlightedAt(const Screen& screen, int index) {
    return pcBackground(screen.at(grid::row(index), grid::column(index))) == 3;
}

class TakeBackRun : public ::testing::Test {
protected:
    TakeBackRun() {
        folder_.write("NEWPOV.POV", kHeader);
        folder_.write("ENDPOV.POV", kFooter);
        folder_.write("DEF/A.DEF", kA);
        folder_.write("DEF/B.DEF", kB);
    }
    void start(const std::vector<std::pair<std::string, std::string>>& items = {{"Ball", "A.DEF"}, {"Brick", "B.DEF"}},
               std::vector<std::string> prefix = {}) {
        std::string text = std::to_string(items.size()) + "\r\n";
        for (const auto& [label, name] : items) text += label + "\r\n" + name + "\r\n";
        folder_.write("INSERT.TXT", text);
        session_ = startHalvorin(folder_, {.prefix = std::move(prefix), .arguments = {"--preview"}});
        session_->waitForText("Press any key to continue");
        session_->sendText(" ");
        session_->waitFor("the catalogue", [](const Screen& s) { return highlightedAt(s, 1) && s.contains("Backspace"); });
    }
    void waitForRow25(const std::string& text) { e2e::waitForRow25(*session_, text); }
    std::string scene() const { return folder_.read("TEMP.POV"); }
    WorkFolder folder_;
    std::unique_ptr<TmuxSession> session_;
};

TEST_F(TakeBackRun, BackspaceTakesBackOneInsertEachTimeDownToTheHeader) {
    start();
    session_->sendKeys({"Enter", "Down", "Enter", "Up", "Enter"});
    waitForRow25("Inserted Ball: 3 objects in the scene");
    EXPECT_BYTES(scene(), std::string(kHeader) + kA + kB + kA);
    session_->sendKeys({"BSpace"});
    waitForRow25("Took back Ball: 2 objects in the scene");
    EXPECT_BYTES(scene(), std::string(kHeader) + kA + kB);
    session_->sendKeys({"BSpace"});
    waitForRow25("Took back Brick: 1 object in the scene");
    EXPECT_BYTES(scene(), std::string(kHeader) + kA);
    session_->sendKeys({"BSpace"});
    waitForRow25("Took back Ball: 0 objects in the scene");
    EXPECT_BYTES(scene(), kHeader);
    session_->sendKeys({"BSpace"});
    waitForRow25("Nothing to take back: no insert of this run is left in TEMP.POV");
    EXPECT_BYTES(scene(), kHeader);
    // Inserts after a take-back follow the header at once; the save has them.
    session_->sendKeys({"Down", "Enter"});
    waitForRow25("Inserted Brick: 1 object in the scene");
    session_->sendKeys({"Escape"});
    session_->waitForText("Save As what file name -->");
    session_->sendText("scene.pov");
    session_->sendKeys({"Enter"});
    session_->waitForText("use this program to with POV-Ray v3.0 beta 7a.");
    EXPECT_EQ(session_->waitForExit(), 0);
    EXPECT_BYTES(folder_.read("scene.pov"), std::string(kHeader) + kB + kFooter);
}

struct OutsideChange {
    const char* what;
    std::function<void(const WorkFolder&)> change;
    const char* reason;
};

// Returns once the file system's clock has passed the file's change time,
// so that a write now gets a time of its own where times are coarse.
void afterTheChangeTimeOf(const fs::path& file) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    for (;;) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > info.st_ctim.tv_sec || (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec > info.st_ctim.tv_nsec)) return;
        ::usleep(1000);
    }
}

void PrintTo(const OutsideChange& c, std::ostream* out) { *out << c.what; }

class ChangedOutside : public TakeBackRun, public ::testing::WithParamInterface<OutsideChange> {};

// TEMP.POV that is not the file this run left is refused and left alone.
TEST_P(ChangedOutside, IsNeverCut) {
    const OutsideChange& c = GetParam();
    start();
    session_->sendKeys({"Enter", "Down", "Enter"});
    waitForRow25("Inserted Brick: 2 objects in the scene");
    c.change(folder_);
    const std::string changed = folder_.exists("TEMP.POV") ? scene() : "";
    session_->sendKeys({"BSpace"});
    waitForRow25(std::string("Cannot take back Brick: TEMP.POV ") + c.reason);
    EXPECT_BYTES(folder_.exists("TEMP.POV") ? scene() : "", changed);
    EXPECT_FALSE(session_->exitStatus().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    TakeBack, ChangedOutside,
    ::testing::Values(
        OutsideChange{"ALineAdded",
                      [](const WorkFolder& f) {
                          std::ofstream(f.path() / "TEMP.POV", std::ios::binary | std::ios::app) << "// mine\r\n";
                      },
                      "was changed since this run wrote it"},
        OutsideChange{"AnotherFileMovedOverIt",
                      [](const WorkFolder& f) {
                          f.write("MINE.POV", std::string(kHeader) + kA + kB);
                          fs::rename(f.path() / "MINE.POV", f.path() / "TEMP.POV");
                      },
                      "was replaced since this run wrote it"},
        OutsideChange{"Removed", [](const WorkFolder& f) { fs::remove(f.path() / "TEMP.POV"); }, "is gone"},
        // An editor that writes over the file where it stands, keeping its
        // length: only the file's times tell.
        OutsideChange{"EditedInPlaceToTheSameLength",
                      [](const WorkFolder& f) {
                          afterTheChangeTimeOf(f.path() / "TEMP.POV");
                          std::fstream file(f.path() / "TEMP.POV", std::ios::binary | std::ios::in | std::ios::out);
                          file.seekp(0);
                          file << "HEADEr";
                      },
                      "was changed since this run wrote it"}),
    [](const ::testing::TestParamInfo<OutsideChange>& test) { return std::string(test.param.what); });

// An insert after an outside change starts a new history: it can be taken
// back, the inserts before the change no longer.
TEST_F(TakeBackRun, AnInsertAfterAnOutsideChangeIsTheOnlyOneLeftToTakeBack) {
    start();
    session_->sendKeys({"Enter"});
    waitForRow25("Inserted Ball: 1 object in the scene");
    std::ofstream(folder_.path() / "TEMP.POV", std::ios::binary | std::ios::app) << "// mine\r\n";
    session_->sendKeys({"Down", "Enter"});
    waitForRow25("Inserted Brick: 2 objects in the scene");
    session_->sendKeys({"BSpace"});
    waitForRow25("Took back Brick: 1 object in the scene");
    EXPECT_BYTES(scene(), std::string(kHeader) + kA + "// mine\r\n");
    session_->sendKeys({"BSpace"});
    waitForRow25("Nothing to take back: no insert of this run is left in TEMP.POV");
    EXPECT_BYTES(scene(), std::string(kHeader) + kA + "// mine\r\n");
}

// The render folders in TMPDIR (halvorin-preview-*), removed.
void removeRenderFolders() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ignored)) {
        if (entry.path().filename().string().starts_with("halvorin-preview-")) fs::remove_all(entry.path(), ignored);
    }
}

// A label too long for row 25's words is shortened in its middle: the
// notices keep their own words and fit the row, column 80 blank.
TEST_F(TakeBackRun, ALongLabelIsShortenedToFitRow25) {
    const std::string label = "A label of seventy characters that no notice of row 25 holds whole!!";
    ASSERT_EQ(std::string("Inserted A label of seventy cha...f row 25 holds whole!!: 1 object in the scene").size(), 79u);
    start({{label, "A.DEF"}});
    session_->sendKeys({"Enter"});
    waitForRow25("Inserted A label of seventy cha...f row 25 holds whole!!: 1 object in the scene");
    session_->sendKeys({"BSpace"});
    waitForRow25("Took back A label of seventy ch... row 25 holds whole!!: 0 objects in the scene");
}

// A snippet of 64 MB, long enough to write that a signal can meet it.
std::string writeLargeSnippet(const WorkFolder& folder) {
    std::string line = "sphere { <1, 2, 3>, 0.5 }";
    line.resize(78, ' ');
    line += "\r\n";
    std::string block;
    while (block.size() < (1u << 20)) block += line;
    std::ofstream out(folder.path() / "DEF/LARGE.DEF", std::ios::binary);
    for (int i = 0; i < 64; ++i) out << block;
    std::string whole;
    whole.reserve(block.size() * 64);
    for (int i = 0; i < 64; ++i) whole += block;
    return whole;
}

class SignalDuringInsert : public TakeBackRun, public ::testing::WithParamInterface<int> {};

// The signal comes the moment the insert's new file appears. Whether it
// meets the insert or comes just after it, TEMP.POV is the header and whole
// inserts: the small one, or the small one and the whole large one.
TEST_P(SignalDuringInsert, LeavesTheHeaderAndWholeInserts) {
    const int signal = GetParam();
    const std::string large = writeLargeSnippet(folder_);
    start({{"Ball", "A.DEF"}, {"Large", "LARGE.DEF"}});
    session_->sendKeys({"Enter"});
    waitForRow25("Inserted Ball: 1 object in the scene");
    session_->sendKeys({"Down"});
    session_->waitFor("Large highlighted", [](const Screen& s) { return highlightedAt(s, 2); });
    const int program = session_->programPid();
    CreationWatch watch(folder_.path());
    session_->sendKeys({"Enter"});
    ASSERT_TRUE(watch.waitFor(".halvorin-")) << "the insert made no new file";
    ASSERT_EQ(::kill(program, signal), 0);
    EXPECT_EQ(session_->waitForExit(), 128 + signal);
    // Nothing can catch SIGKILL: the background render's folder of the
    // first insert stays in TMPDIR, as after a crash, until a later run's
    // start sweeps it. The test removes it itself.
    if (signal == SIGKILL) removeRenderFolders();
    const std::string small = std::string(kHeader) + kA;
    const std::string left = scene();
    EXPECT_TRUE(left == small || left == small + large) << "TEMP.POV has " << left.size() << " bytes";
    // A signal the program handles removes the unfinished file; after
    // SIGKILL it stays beside TEMP.POV, never in its place.
    if (signal != SIGKILL) {
        EXPECT_TRUE(temporaries(folder_.path()).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(TakeBack, SignalDuringInsert, ::testing::Values(SIGKILL, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& test) {
                             return test.param == SIGKILL ? "Kill" : test.param == SIGTERM ? "Term" : "Hup";
                         });

// A file size limit met in the middle of the large insert: "Disk full", and
// TEMP.POV keeps the header and the inserts before it, nothing of this one.
TEST_F(TakeBackRun, AFullDiskInTheMiddleOfAnInsertLeavesTheEarlierInserts) {
    writeLargeSnippet(folder_);
    start({{"Ball", "A.DEF"}, {"Large", "LARGE.DEF"}}, {"prlimit", "--fsize=1000000"});
    session_->sendKeys({"Enter"});
    waitForRow25("Inserted Ball: 1 object in the scene");
    session_->sendKeys({"Down", "Enter"});
    session_->waitForText("Disk full in module HALVORIN");
    EXPECT_EQ(answerKeyPrompt(*session_), std::optional<int>(1));
    EXPECT_BYTES(scene(), std::string(kHeader) + kA);
    EXPECT_TRUE(temporaries(folder_.path()).empty());
}

}  // namespace
}  // namespace halvorin::e2e
