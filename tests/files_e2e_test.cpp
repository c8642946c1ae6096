// The working file and what is read, end to end: a snippet that names the
// working file in another way, a user's own temp.pov, a TEMP.POV that is a
// symbolic link, a folder or a FIFO, and devices and FIFOs where the program
// reads its catalogue, its snippets and its templates.
#include "support/halvorin_run.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "HEADER\r\n";
constexpr std::string_view kFooter = "FOOTER\r\n";
constexpr const char* kKeyPrompt = "Hit any key to return to system";

// The row that holds the report of `message`, or 0.
int reportRowOf(const Screen& screen, std::string_view message) {
    for (int r = 1; r <= screen.height; ++r) {
        if (reportLength(screen.row(r), message) > 0) return r;
    }
    return 0;
}

// The stop's report of `message` is on the screen with the key prompt two
// rows below it; the key ends the run with status 1.
void expectReport(TmuxSession& session, std::string_view message) {
    const Screen screen = session.waitForText(kKeyPrompt);
    const int row = reportRowOf(screen, message);
    ASSERT_NE(row, 0) << "no report of \"" << message << "\"\n" << screen.dump();
    EXPECT_TRUE(screen.row(row + 2).starts_with(kKeyPrompt)) << screen.dump();
    EXPECT_EQ(answerKeyPrompt(session), std::optional<int>(1));
}

// Presses the key that leaves the introduction, for runs that stop before the
// catalogue screen is drawn.
void leaveIntroduction(TmuxSession& session) {
    session.waitForText("Press any key to continue");
    session.sendText(" ");
}

void link(const WorkFolder& folder, const std::string& target, const std::string& name) {
    fs::create_directories((folder.path() / name).parent_path());
    fs::create_symlink(target, folder.path() / name);
}

void fifo(const WorkFolder& folder, const std::string& name) {
    fs::create_directories((folder.path() / name).parent_path());
    ASSERT_EQ(::mkfifo((folder.path() / name).c_str(), 0644), 0);
}

// --- A snippet that is the working file -----------------------------------

struct SelfCase {
    const char* name;
    void (*arrange)(const WorkFolder& folder);
};

void PrintTo(const SelfCase& test, std::ostream* out) { *out << test.name; }

class WorkingFileAsSnippet : public ::testing::TestWithParam<SelfCase> {};

// TEMP.POV is open for appending while the snippet is read: however the
// snippet names it, it is the same file, and copying it into itself would
// never end. The insert stops with "File already open" before a byte moves.
TEST_P(WorkingFileAsSnippet, IsAlreadyOpenAndTheSceneStaysAsItWas) {
    WorkFolder folder;
    folder.templates();
    GetParam().arrange(folder);
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    session->sendKeys({"Enter"});
    expectReport(*session, "File already open");
    EXPECT_EQ(folder.read("TEMP.POV"), kHeader);
}

INSTANTIATE_TEST_SUITE_P(
    Self, WorkingFileAsSnippet,
    ::testing::Values(
        SelfCase{"UpFromDef",
                 [](const WorkFolder& f) {
                     f.write("INSERT.TXT", "1\r\nSelf\r\n..\\TEMP.POV\r\n");
                     fs::create_directories(f.path() / "DEF");
                 }},
        SelfCase{"LinkInDef",
                 [](const WorkFolder& f) {
                     f.catalogue({{"Self", "SELF.DEF"}});
                     fs::remove(f.path() / "DEF/SELF.DEF");
                     link(f, "../TEMP.POV", "DEF/SELF.DEF");
                 }},
        SelfCase{"DefIsTheWorkingFolder",
                 [](const WorkFolder& f) {
                     f.write("INSERT.TXT", "1\r\nSelf\r\nTEMP.POV\r\n");
                     link(f, ".", "DEF");
                 }}),
    [](const ::testing::TestParamInfo<SelfCase>& test) { return std::string(test.param.name); });

// --- Only TEMP.POV itself is the working file ------------------------------

struct OwnFileCase {
    const char* name;
    bool templates;
    std::string saved;  // what new.pov must hold
};

void PrintTo(const OwnFileCase& test, std::ostream* out) { *out << test.name; }

class UsersTempPov : public ::testing::TestWithParam<OwnFileCase> {};

// A file of the user's that differs from TEMP.POV only in letter case is not
// the working file: the scene is built in TEMP.POV and saved, and temp.pov
// keeps its bytes.
TEST_P(UsersTempPov, IsLeftAlone) {
    WorkFolder folder;
    if (GetParam().templates) folder.templates();
    folder.catalogue({{"Box", "BOX.DEF"}});
    folder.write("temp.pov", "my work\r\n");
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    session->sendKeys({"Enter", "Escape"});
    session->waitForText("Save As what file name -->");
    session->sendText("new.pov");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), std::optional<int>(0));
    EXPECT_EQ(folder.read("temp.pov"), "my work\r\n");
    EXPECT_EQ(folder.read("new.pov"), GetParam().saved);
    EXPECT_FALSE(folder.exists("TEMP.POV"));
}

INSTANTIATE_TEST_SUITE_P(
    OwnFile, UsersTempPov,
    ::testing::Values(OwnFileCase{"WithTemplates", true, std::string(kHeader) + "BOX.DEF\r\n" + std::string(kFooter)},
                      OwnFileCase{"WithoutTemplates", false, "BOX.DEF\r\n"}),
    [](const ::testing::TestParamInfo<OwnFileCase>& test) { return std::string(test.param.name); });

// --- TEMP.POV that is not a regular file -----------------------------------

struct OddWorkingFile {
    const char* name;
    void (*arrange)(const WorkFolder& folder);
};

void PrintTo(const OddWorkingFile& test, std::ostream* out) { *out << test.name; }

class OddTempPov : public ::testing::TestWithParam<OddWorkingFile> {};

// No header to start from, so TEMP.POV stays what it was: the first insert
// refuses to write into it and no byte reaches OUTSIDE.TXT.
TEST_P(OddTempPov, StopsTheFirstInsert) {
    WorkFolder folder;
    folder.catalogue({{"Box", "BOX.DEF"}});
    folder.write("ENDPOV.POV", "FOOTER\r\n");
    folder.write("OUTSIDE.TXT", "outside\r\n");
    GetParam().arrange(folder);
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    session->sendKeys({"Enter"});
    expectReport(*session, "Path/File access error");
    EXPECT_EQ(folder.read("OUTSIDE.TXT"), "outside\r\n");
    EXPECT_FALSE(folder.exists("GONE.TXT"));
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder.path() / "TEMP.POV")));
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(folder.path() / "TEMP.POV")));
}

INSTANTIATE_TEST_SUITE_P(
    Odd, OddTempPov,
    ::testing::Values(
        OddWorkingFile{"LinkToAFileOutside",
                       [](const WorkFolder& f) { link(f, (f.path() / "OUTSIDE.TXT").string(), "TEMP.POV"); }},
        OddWorkingFile{"LinkToAMissingFile", [](const WorkFolder& f) { link(f, "GONE.TXT", "TEMP.POV"); }},
        OddWorkingFile{"Folder", [](const WorkFolder& f) { fs::create_directories(f.path() / "TEMP.POV"); }},
        OddWorkingFile{"Fifo", [](const WorkFolder& f) { fifo(f, "TEMP.POV"); }}),
    [](const ::testing::TestParamInfo<OddWorkingFile>& test) { return std::string(test.param.name); });

// Escape straight away: the footer is not appended through the link either;
// the footer step reports the link instead.
TEST(Files, TheFooterNeverGoesThroughALinkedTempPov) {
    WorkFolder folder;
    folder.catalogue({{"Box", "BOX.DEF"}});
    folder.write("ENDPOV.POV", "FOOTER\r\n");
    folder.write("OUTSIDE.TXT", "outside\r\n");
    link(folder, (folder.path() / "OUTSIDE.TXT").string(), "TEMP.POV");
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    session->sendKeys({"Escape"});
    expectReport(*session, "Path/File access error");
    EXPECT_EQ(folder.read("OUTSIDE.TXT"), "outside\r\n");
}

// --- Devices and FIFOs where the program reads ------------------------------

struct OddInput {
    const char* name;
    void (*arrange)(const WorkFolder& folder);
    bool atInsert;  // false: the catalogue itself is refused
};

void PrintTo(const OddInput& test, std::ostream* out) { *out << test.name; }

class OddReadFile : public ::testing::TestWithParam<OddInput> {};

// Only regular files are read: a device would be read for ever and a FIFO
// without a writer would hold the open, keys and all. The open never waits
// and the run stops with a report; TEMP.POV keeps the header.
TEST_P(OddReadFile, IsRefusedAtOnce) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Odd", "ODD.DEF"}});
    fs::remove(folder.path() / "DEF/ODD.DEF");
    GetParam().arrange(folder);
    auto session = startHalvorin(folder);
    if (GetParam().atInsert) {
        passIntroduction(*session);
        session->sendKeys({"Enter"});
    } else {
        leaveIntroduction(*session);
    }
    expectReport(*session, "Path/File access error");
    EXPECT_EQ(folder.read("TEMP.POV"), kHeader);
}

INSTANTIATE_TEST_SUITE_P(
    Odd, OddReadFile,
    ::testing::Values(OddInput{"SnippetLinkedToDevZero", [](const WorkFolder& f) { link(f, "/dev/zero", "DEF/ODD.DEF"); },
                               true},
                      OddInput{"SnippetLinkedToDevNull", [](const WorkFolder& f) { link(f, "/dev/null", "DEF/ODD.DEF"); },
                               true},
                      OddInput{"SnippetFifo", [](const WorkFolder& f) { fifo(f, "DEF/ODD.DEF"); }, true},
                      OddInput{"CatalogueLinkedToDevZero",
                               [](const WorkFolder& f) {
                                   fs::remove(f.path() / "INSERT.TXT");
                                   link(f, "/dev/zero", "INSERT.TXT");
                               },
                               false},
                      OddInput{"CatalogueFifo",
                               [](const WorkFolder& f) {
                                   fs::remove(f.path() / "INSERT.TXT");
                                   fifo(f, "INSERT.TXT");
                               },
                               false}),
    [](const ::testing::TestParamInfo<OddInput>& test) { return std::string(test.param.name); });

// A snippet that is a link to a regular file is still followed.
TEST(Files, ASnippetLinkedToARegularFileIsInserted) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Box", "BOX.DEF"}});
    folder.write("SHARED/BOX.INC", "box { 0, 1 }\r\n");
    fs::remove(folder.path() / "DEF/BOX.DEF");
    link(folder, "../SHARED/BOX.INC", "DEF/BOX.DEF");
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    session->sendKeys({"Enter", "Escape"});
    session->waitForText("Save As what file name -->");
    session->sendText("OUT.POV");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), std::optional<int>(0));
    EXPECT_EQ(folder.read("OUT.POV"), std::string(kHeader) + "box { 0, 1 }\r\n" + std::string(kFooter));
}

// A template that is a FIFO never holds the run: the copy gives up at once.
// Whether a template that cannot be read stops the run or is passed over is
// the seed's and the save's rule; what holds here is that nothing waits and
// the FIFO is still there afterwards.
struct TemplateFifo {
    const char* name;
    const char* file;
};

void PrintTo(const TemplateFifo& test, std::ostream* out) { *out << test.name; }

class FifoTemplate : public ::testing::TestWithParam<TemplateFifo> {};

TEST_P(FifoTemplate, NeverHoldsTheRun) {
    WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Box", "BOX.DEF"}});
    fs::remove(folder.path() / GetParam().file);
    fifo(folder, GetParam().file);
    auto session = startHalvorin(folder);
    leaveIntroduction(*session);
    Screen screen = session->waitFor("the catalogue or a report", [](const Screen& s) {
        return s.contains("Press Escape to save and exit") || s.contains(kKeyPrompt);
    });
    if (!screen.contains(kKeyPrompt)) {
        session->sendKeys({"Escape"});
        screen = session->waitFor("the save prompt or a report", [](const Screen& s) {
            return s.contains("Save As what file name -->") || s.contains(kKeyPrompt);
        });
    }
    if (screen.contains(kKeyPrompt)) {
        EXPECT_EQ(answerKeyPrompt(*session), std::optional<int>(1));
    } else {
        session->sendText("OUT.POV");
        session->sendKeys({"Enter"});
        EXPECT_EQ(session->waitForExit(), std::optional<int>(0));
    }
    EXPECT_EQ(fs::status(folder.path() / GetParam().file).type(), fs::file_type::fifo);
}

INSTANTIATE_TEST_SUITE_P(Odd, FifoTemplate,
                         ::testing::Values(TemplateFifo{"Header", "NEWPOV.POV"}, TemplateFifo{"Footer", "ENDPOV.POV"}),
                         [](const ::testing::TestParamInfo<TemplateFifo>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace halvorin::e2e
