// Faults from outside the program, end to end: termination and hangup signals
// at each stage, a kill after inserts, a file-size limit, a folder the user
// may not write, snippets that are folders, a missing DEF folder, and a
// terminal shrunk and grown again while the catalogue is shown.
#include "support/halvorin_run.hpp"
#include "support/processes.hpp"
#include "support/terminal_check.hpp"

#include "app/catalogue_grid.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kHeader = "HEADER\r\n";
constexpr std::string_view kFooter = "FOOTER\r\n";

// A snippet of `lines` numbered lines, more than the 512 bytes that an
// append keeps pending when lines is large enough.
std::string snippetText(const std::string& name, int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "// " + name + " line " + std::to_string(i) + "\r\n";
    return text;
}

bool highlightedAt(const Screen& screen, int index) { return pcBackground(screen.at(grid::row(index), 1)) == 3; }

struct Stage {
    const char* name;
    bool slowViewer;  // PCXSHOW waits until it is killed
    // Brings the run to the stage; returns what TEMP.POV must then hold.
    std::string (*reach)(TmuxSession& session, const WorkFolder& folder);
};

const std::string kSnippetA = snippetText("A", 30);
const std::string kSnippetB = snippetText("B", 3);

void writeScene(const WorkFolder& folder) {
    folder.templates();
    folder.write("DEF/A.DEF", kSnippetA);
    folder.write("DEF/B.DEF", kSnippetB);
    folder.catalogue({{"Apple", "A.DEF"}, {"Bread", "B.DEF"}, {"Cheese", "C.DEF"}});
}

// Inserts A and B, then moves on to the third label: once it is highlighted
// both inserts are done.
std::string insertTwo(TmuxSession& session) {
    passIntroduction(session);
    session.sendKeys({"Enter", "Down", "Enter", "Down"});
    session.waitFor("the third label highlighted", [](const Screen& s) { return highlightedAt(s, 3); });
    return std::string(kHeader) + kSnippetA + kSnippetB;
}

const Stage kCatalogue{"Catalogue", false, [](TmuxSession& session, const WorkFolder&) { return insertTwo(session); }};

const Stage kNamePrompt{"NamePrompt", false, [](TmuxSession& session, const WorkFolder&) {
                            const std::string scene = insertTwo(session);
                            session.sendKeys({"Escape"});
                            session.waitForText("Save As what file name -->");
                            session.sendText("AB");
                            session.waitForText("-->AB");
                            return scene + std::string(kFooter);
                        }};

// The splash command hangs in a PCXSHOW of its own; the old TEMP.POV is not
// touched yet.
const Stage kCommand{"Command", true, [](TmuxSession& session, const WorkFolder&) {
                         session.waitForText("VIEWER WAITS");
                         return std::string("OLD SCENE\r\n");
                     }};

struct SignalCase {
    int signal;
    const char* name;
    Stage stage;
};

void PrintTo(const SignalCase& test, std::ostream* out) { *out << test.name << " at " << test.stage.name; }

class SignalStop : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalStop, GivesTheTerminalBackAndKeepsTheSceneSoFar) {
    const SignalCase& param = GetParam();
    WorkFolder folder;
    writeScene(folder);
    folder.write("TEMP.POV", "OLD SCENE\r\n");
    const std::string interpreter = writeStandInViewer(folder, "#!/bin/sh\necho VIEWER WAITS\nexec sleep 60\n");
    RunOptions options{.prefix = kAfterwards};
    if (param.stage.slowViewer) options.env.emplace_back("COMSPEC", interpreter);
    auto session = startHalvorin(folder, options);
    const std::string expected = param.stage.reach(*session, folder);
    const int program = waitForChild(session->programPid());
    ASSERT_EQ(::kill(program, param.signal), 0);

    ASSERT_EQ(session->waitForExit(), std::optional<int>(0));
    EXPECT_EQ(folder.read("after.status"), std::to_string(128 + param.signal) + "\n");
    EXPECT_EQ(folder.read("TEMP.POV"), expected);
    EXPECT_FALSE(folder.exists("AB"));
    expectModesGivenBack(folder);
    if (param.signal == SIGHUP) return;  // the terminal is gone: nothing is written to it
    expectScreenGivenBack(*session);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalStop,
    ::testing::Values(SignalCase{SIGTERM, "Term", kCatalogue}, SignalCase{SIGTERM, "Term", kNamePrompt},
                      SignalCase{SIGTERM, "Term", kCommand}, SignalCase{SIGHUP, "Hup", kCatalogue},
                      SignalCase{SIGHUP, "Hup", kNamePrompt}, SignalCase{SIGHUP, "Hup", kCommand},
                      SignalCase{SIGINT, "Int", kCatalogue}),
    [](const ::testing::TestParamInfo<SignalCase>& test) {
        return std::string(test.param.name) + "At" + test.param.stage.name;
    });

TEST(Faults, AKillAfterSeveralInsertsLeavesEveryInsertComplete) {
    WorkFolder folder;
    writeScene(folder);
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    // A, B, A, A, then on to the third label.
    session->sendKeys({"Enter", "Down", "Enter", "Up", "Enter", "Enter", "Down", "Down"});
    session->waitFor("the third label highlighted", [](const Screen& s) { return highlightedAt(s, 3); });
    ASSERT_EQ(::kill(session->programPid(), SIGKILL), 0);
    EXPECT_EQ(session->waitForExit(), std::optional<int>(128 + SIGKILL));
    EXPECT_EQ(folder.read("TEMP.POV"), std::string(kHeader) + kSnippetA + kSnippetB + kSnippetA + kSnippetA);
}

// Whether the process is stopped (state T in /proc/PID/stat).
bool stoppedState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

// A signal in the middle of a long insert: the bytes still pending are
// written at their place before the program dies, so TEMP.POV is a prefix of
// the scene, with nothing lost in between and nothing doubled.
TEST(Faults, SigtermDuringALongInsertLeavesAPrefixOfTheScene) {
    WorkFolder folder;
    writeScene(folder);
    std::string huge;
    for (int i = 0; huge.size() < 32u * 1024 * 1024; ++i) huge += "sphere { <" + std::to_string(i) + ", 0, 0>, 1 }\r\n";
    folder.write("DEF/HUGE.DEF", huge);
    folder.catalogue({{"Huge", "HUGE.DEF"}});
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    session->sendKeys({"Enter"});
    const fs::path scene = folder.path() / "TEMP.POV";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const int program = session->programPid();
    while (fs::file_size(scene) <= kHeader.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // Held still the moment the insert is seen under way, so that the test
    // knows the signal meets it in the middle, not after its end.
    ASSERT_EQ(::kill(program, SIGSTOP), 0);
    const std::string whole = std::string(kHeader) + huge;
    for (int k = 0; k < 1000 && !stoppedState(program); ++k) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(stoppedState(program)) << "the program did not stop";
    const auto reached = fs::file_size(scene);
    ASSERT_GT(reached, kHeader.size());
    ASSERT_LT(reached, whole.size()) << "the insert had ended before the signal";
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    ASSERT_EQ(::kill(program, SIGCONT), 0);
    EXPECT_EQ(session->waitForExit(), std::optional<int>(128 + SIGTERM));
    const std::string written = folder.read("TEMP.POV");
    ASSERT_GT(written.size(), kHeader.size());
    ASSERT_LE(written.size(), whole.size());
    const auto differs = std::mismatch(written.begin(), written.end(), whole.begin()).first;
    EXPECT_EQ(differs, written.end()) << "TEMP.POV leaves the scene at byte " << (differs - written.begin()) << " of "
                                      << written.size();
}

TEST(Faults, AFileSizeLimitIsADiskFullReportWithTheEarlierInsertsKept) {
    WorkFolder folder;
    writeScene(folder);
    const std::string big = snippetText("BIG", 150);  // about 2,700 bytes
    folder.write("DEF/BIG.DEF", big);
    folder.catalogue({{"Big", "BIG.DEF"}, {"Apple", "A.DEF"}});
    constexpr std::size_t kLimit = 4096;
    auto session = startHalvorin(folder, {.prefix = {"prlimit", "--fsize=" + std::to_string(kLimit), "--"}});
    passIntroduction(*session);
    session->sendKeys({"Enter", "Enter"});
    const Screen screen = session->waitForText("Hit any key to return to system");
    int reportRow = 0;
    for (int r = 1; r <= 25; ++r) {
        if (screen.row(r).find("Disk full in module HALVORIN at address ") == 0) reportRow = r;
    }
    ASSERT_NE(reportRow, 0) << screen.dump();
    EXPECT_NE(screen.row(reportRow + 2).find("Hit any key to return to system"), std::string::npos) << screen.dump();
    EXPECT_EQ(answerKeyPrompt(*session), std::optional<int>(1));

    const std::string scene = folder.read("TEMP.POV");
    const std::string whole = std::string(kHeader) + big + big;
    EXPECT_LE(scene.size(), kLimit);
    EXPECT_GE(scene.size(), kHeader.size() + big.size()) << "the first insert is not complete";
    EXPECT_EQ(scene, whole.substr(0, scene.size())) << "TEMP.POV is not a prefix of the scene";
}

// The program run as nobody in a folder that belongs to root.
RunOptions asNobody() {
    return {.prefix = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"}};
}

void openToOthers(const WorkFolder& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    ::chmod(folder.path().c_str(), 0755);
}

// The header cannot be copied into the folder: the stop comes when the
// introduction is left, before the catalogue.
TEST(Faults, AFolderTheUserCannotWriteStopsTheHeaderCopyWithAnAccessError) {
    WorkFolder folder;
    writeScene(folder);
    openToOthers(folder);
    auto session = startHalvorin(folder, asNobody());
    session->waitForText("Press any key to continue");
    session->sendText(" ");
    const Screen screen = session->waitForText("Hit any key to return to system");
    EXPECT_TRUE(screen.contains("Path/File access error in module HALVORIN at address ")) << screen.dump();
    EXPECT_EQ(answerKeyPrompt(*session), std::optional<int>(1));
    EXPECT_FALSE(folder.exists("TEMP.POV"));
}

struct FileFault {
    const char* name;
    void (*arrange)(const WorkFolder& folder);
    const char* message;
    bool unprivileged = false;
};

void PrintTo(const FileFault& test, std::ostream* out) { *out << test.name; }

class SnippetFault : public ::testing::TestWithParam<FileFault> {};

TEST_P(SnippetFault, StopsTheInsertWithTheSceneSoFar) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Odd", "ODD.DEF"}});
    GetParam().arrange(folder);
    auto session = startHalvorin(folder, GetParam().unprivileged ? asNobody() : RunOptions{});
    passIntroduction(*session);
    session->sendKeys({"Enter"});
    const Screen screen = session->waitForText("Hit any key to return to system");
    EXPECT_TRUE(screen.contains(std::string(GetParam().message) + " in module HALVORIN at address "))
        << screen.dump();
    EXPECT_EQ(answerKeyPrompt(*session), std::optional<int>(1));
    EXPECT_EQ(folder.read("TEMP.POV"), kHeader);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SnippetFault,
    ::testing::Values(
        FileFault{"SnippetIsAFolder",
                  [](const WorkFolder& f) {
                      fs::remove(f.path() / "DEF/ODD.DEF");
                      fs::create_directories(f.path() / "DEF/ODD.DEF");
                  },
                  "Path/File access error"},
        FileFault{"NoDefFolder", [](const WorkFolder& f) { fs::remove_all(f.path() / "DEF"); }, "Path not found"},
        FileFault{"DefIsAFile",
                  [](const WorkFolder& f) {
                      fs::remove_all(f.path() / "DEF");
                      f.write("DEF", "not a folder\r\n");
                  },
                  "Path not found"},
        FileFault{"SnippetUnreadable",
                  [](const WorkFolder& f) {
                      openToOthers(f);
                      ::chmod(f.path().c_str(), 0777);
                      ::chmod((f.path() / "DEF/ODD.DEF").c_str(), 0);
                  },
                  "Path/File access error", true}),
    [](const ::testing::TestParamInfo<FileFault>& test) { return std::string(test.param.name); });

TEST(Faults, ATerminalShrunkAndGrownAgainIsRepaintedFromTheScreenModel) {
    WorkFolder folder;
    writeScene(folder);
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    // The frame's last line comes before the labels: wait for all three and
    // the first highlight.
    const Screen before = session->waitFor("the catalogue drawn, the highlight on the first label", [](const Screen& s) {
        return highlightedAt(s, 1) && s.text(grid::row(3), 1, 6) == "Cheese";
    });
    session->resize(60, 20);
    session->waitFor("the pane at 60x20", [](const Screen& s) { return s.width == 60 && s.height == 20; });
    // Moves made while the screen does not fit still change the model.
    session->sendKeys({"Down", "Down"});
    session->resize(80, 25);
    // The highlight was drawn while the pane was small, so it can show before
    // the repaint has reached every row: wait for the whole screen.
    const auto repainted = [&before](const Screen& s) {
        if (s.width != 80 || s.height != 25 || !highlightedAt(s, 3)) return false;
        for (int r = 1; r <= 25; ++r) {
            if (r != grid::row(1) && r != grid::row(3) && s.row(r) != before.row(r)) return false;
        }
        return true;
    };
    const Screen after = session->waitFor("the whole catalogue repainted at 80x25, the highlight on the third label",
                                          repainted);
    for (int r = 1; r <= 25; ++r) {
        if (r == grid::row(1) || r == grid::row(3)) continue;
        EXPECT_EQ(after.row(r), before.row(r)) << "row " << r << "\n" << after.dump();
    }
    EXPECT_EQ(after.text(grid::row(1), 1, 5), "Apple");
    EXPECT_EQ(after.text(grid::row(3), 1, 6), "Cheese");
    EXPECT_FALSE(highlightedAt(after, 1)) << after.dump();
    EXPECT_FALSE(after.cursor.visible);
    session->sendKeys({"Up", "Enter"});
    session->waitFor("the highlight on the second label", [](const Screen& s) { return highlightedAt(s, 2); });
    session->sendKeys({"Escape"});
    session->waitForText("Save As what file name -->");
    session->sendText("OUT.POV");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), std::optional<int>(0));
    EXPECT_EQ(folder.read("OUT.POV"), std::string(kHeader) + kSnippetB + std::string(kFooter));
}

}  // namespace
}  // namespace halvorin::e2e
