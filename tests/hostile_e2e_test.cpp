// Hostile input end to end: catalogues of random bytes, counts and labels
// beyond the limits, and snippet names that try to leave the working folder
// or break the name rules.
#include "support/halvorin_run.hpp"

#include "console/cp437.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace halvorin::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKeyPrompt = "Hit any key to return to system";
constexpr const char* kFrameTop = "Press <Enter> to insert the highlighted object";
constexpr const char* kFrameBottom = "Press Escape to save and exit";

// The messages a stop may show, and the report line around one of them. The
// report is written over what the row held, so old glyphs may follow it.
constexpr const char* kMessages[] = {
    "Illegal function call", "Overflow", "Out of memory", "Subscript out of range", "Out of string space",
    "Bad file name or number", "File not found", "File already open", "Input past end of file", "Bad file name",
    "Path/File access error", "Path not found", "Device unavailable"};

std::optional<int> reportRow(const Screen& screen) {
    for (int r = 1; r <= screen.height; ++r) {
        const std::string row = screen.row(r);
        for (const char* message : kMessages) {
            if (reportLength(row, message) > 0) return r;
        }
    }
    return std::nullopt;
}

std::string hex(const std::string& bytes) {
    std::string out;
    char pair[4];
    for (const char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x ", static_cast<unsigned char>(c));
        out += pair;
    }
    return out;
}


bool keyPromptShown(const Screen& s) { return s.contains(kKeyPrompt); }
bool savePromptShown(const Screen& s) { return s.contains("Save As what file name -->"); }
bool highlightAt(const Screen& s, int row) { return pcBackground(s.at(row, 1)) == 3; }

// What no output of the program may do to the terminal: change its size or
// its title, show the cursor outside line entry, or make anything blink.
void expectNoStrayControl(const Screen& s, const std::string& title, const std::string& input) {
    EXPECT_EQ(s.width, 80);
    EXPECT_EQ(s.height, 25);
    EXPECT_EQ(s.title, title) << "the pane's title changed";
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) EXPECT_FALSE(s.at(r, c).blink) << "blink at " << r << "," << c;
    }
    if (::testing::Test::HasFailure()) ADD_FAILURE() << s.dump() << "INSERT.TXT: " << hex(input);
}

// Leaves the introduction; keys sent before it has gone could be taken for
// the one that dismisses it.
void leaveIntroduction(TmuxSession& session) {
    session.waitForText("Press any key to continue");
    session.sendText(" ");
    session.waitFor("the introduction gone", [](const Screen& s) { return !s.contains("Press any key to continue"); });
}

// Drives a run on any catalogue to its end: Enter, Down and Escape, then a
// save, or the key that answers a stop. Returns the exit status.
std::optional<int> driveToTheEnd(TmuxSession& session, const std::string& title, const std::string& input) {
    session.sendKeys({"Enter", "Down", "Escape"});
    const Screen s = session.waitFor("the save prompt or a stop",
                                     [](const Screen& x) { return keyPromptShown(x) || savePromptShown(x); });
    expectNoStrayControl(s, title, input);
    if (keyPromptShown(s)) {
        EXPECT_TRUE(reportRow(s)) << "no one-line report\n" << s.dump() << "INSERT.TXT: " << hex(input);
        EXPECT_FALSE(s.cursor.visible) << s.dump();
        return answerKeyPrompt(session);
    }
    session.sendText("OUT.POV");
    session.sendKeys({"Enter"});
    return session.waitForExit();
}

bool isControlByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == 7 || (b >= 9 && b <= 13) || (b >= 28 && b <= 31);
}

std::string randomBytes(std::mt19937& random, std::size_t length, bool (*refused)(char)) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes;
    while (bytes.size() < length) {
        const char c = static_cast<char>(byte(random));
        if (!refused(c)) bytes += c;
    }
    return bytes;
}

bool refuseNothing(char) { return false; }
bool refuseLineEnds(char c) { return c == '\r' || c == '\x1a'; }
bool refuseDrawingControls(char c) { return refuseLineEnds(c) || isControlByte(c) || c == '\0'; }

class RandomBytes : public ::testing::TestWithParam<unsigned> {};

// Bytes from the first on: whatever they hold, the run ends in a save or in
// a one-line report, and nothing reaches the terminal as a control sequence.
TEST_P(RandomBytes, EndInASaveOrAOneLineReport) {
    std::mt19937 random(GetParam());
    const std::string input = randomBytes(random, 600, refuseNothing);
    WorkFolder folder;
    folder.templates();
    folder.write("INSERT.TXT", input);
    auto session = startHalvorin(folder);
    const std::string title = session->waitForText("Press any key to continue").title;
    leaveIntroduction(*session);
    const std::optional<int> status = driveToTheEnd(*session, title, input);
    EXPECT_TRUE(status == 0 || status == 1) << "status " << (status ? *status : -1) << "\nINSERT.TXT: " << hex(input);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomBytes, ::testing::Values(1u, 2u, 3u, 4u));

// A good count with labels and names of random bytes (no line ends and none
// of the bytes that move the cursor): each label is drawn on its row as the
// glyphs of its bytes, and only there.
class RandomLabels : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomLabels, AreDrawnAsGlyphsInTheirPlaces) {
    std::mt19937 random(GetParam());
    std::uniform_int_distribution<std::size_t> length(1, 80);
    constexpr int kCount = 8;
    std::vector<std::string> labels;
    std::string input = std::to_string(kCount) + "\r\n";
    for (int i = 0; i < kCount; ++i) {
        labels.push_back(randomBytes(random, length(random), refuseDrawingControls));
        input += labels.back() + "\r\n" + randomBytes(random, length(random), refuseLineEnds) + "\r\n";
    }
    WorkFolder folder;
    folder.templates();
    folder.write("INSERT.TXT", input);
    auto session = startHalvorin(folder);
    const std::string title = session->waitForText("Press any key to continue").title;
    leaveIntroduction(*session);
    const Screen s = session->waitFor("the highlight", [](const Screen& x) { return highlightAt(x, 3); });
    expectNoStrayControl(s, title, input);
    EXPECT_FALSE(s.cursor.visible);
    EXPECT_TRUE(s.row(24).starts_with(kFrameTop)) << s.dump();
    EXPECT_TRUE(s.row(25).starts_with(kFrameBottom)) << s.dump();
    for (int i = 0; i < kCount; ++i) {
        const std::string& label = labels[static_cast<std::size_t>(i)];
        std::string glyphs;
        for (const char c : label) glyphs += cp437Utf8(static_cast<std::uint8_t>(c));
        glyphs += std::string(80 - label.size(), ' ');
        EXPECT_EQ(s.row(3 + i), glyphs) << "label " << i + 1 << ": " << hex(label) << "\n" << s.dump();
    }
    const std::optional<int> status = driveToTheEnd(*session, title, input);
    EXPECT_TRUE(status == 0 || status == 1) << "status " << (status ? *status : -1) << "\nINSERT.TXT: " << hex(input);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomLabels, ::testing::Values(1u, 2u, 3u));

struct LimitCase {
    const char* name;
    std::string insertText;
    const char* message;
};

void PrintTo(const LimitCase& test, std::ostream* out) { *out << test.name; }

std::string eightyOneLabels() {
    std::string text = "81\r\n";
    for (int i = 1; i <= 81; ++i) {
        text += 'L';
        text += std::to_string(i);
        text += "\r\nL.DEF\r\n";
    }
    return text;
}

class CatalogueLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CatalogueLimit, StopsWithItsReport) {
    WorkFolder folder;
    folder.templates();
    folder.write("INSERT.TXT", GetParam().insertText);
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    const Screen s = session->waitForText(kKeyPrompt);
    const std::optional<int> row = reportRow(s);
    ASSERT_TRUE(row) << s.dump();
    EXPECT_TRUE(s.row(*row).starts_with(std::string(GetParam().message) + " in module")) << s.dump();
    EXPECT_EQ(answerKeyPrompt(*session), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CatalogueLimit,
    ::testing::Values(LimitCase{"HugeCount", "1E30\r\nA\r\nA.DEF\r\n", "Overflow"},
                      LimitCase{"CountAtTheOverflowEdge", "32767.5\r\nA\r\nA.DEF\r\n", "Overflow"},
                      LimitCase{"NegativeCount", "-3\r\nA\r\nA.DEF\r\n", "Subscript out of range"},
                      LimitCase{"LabelOfFortyThousandBytes", "1\r\n" + std::string(40000, 'x') + "\r\nA.DEF\r\n",
                                "Illegal function call"},
                      LimitCase{"EightyOneLabels", eightyOneLabels(), "Illegal function call"}),
    [](const ::testing::TestParamInfo<LimitCase>& test) { return std::string(test.param.name); });

// A label of the longest line that can be read is drawn, and the run goes on.
TEST(CatalogueLimits, ALabelOf32766BytesIsRead) {
    WorkFolder folder;
    folder.templates();
    folder.write("INSERT.TXT", "1\r\n" + std::string(32766, 'y') + "\r\nA.DEF\r\n");
    folder.write("DEF/A.DEF", "A\r\n");
    auto session = startHalvorin(folder);
    passIntroduction(*session);
    session->waitFor("the highlight", [](const Screen& s) { return highlightAt(s, 3); });
    session->sendKeys({"Enter", "Escape"});
    session->waitForText("Save As what file name -->");
    session->sendText("OUT.POV");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), 0);
    EXPECT_EQ(folder.read("OUT.POV"), "HEADER\r\nA\r\nFOOTER\r\n");
}

struct NameCase {
    const char* name;
    std::string snippetName;
    const char* message;  // nullptr: the snippet is read from inside the working folder
};

void PrintTo(const NameCase& test, std::ostream* out) { *out << "snippet name \"" << test.snippetName << "\""; }

class SnippetName : public ::testing::TestWithParam<NameCase> {};

// The working folder is work/ inside the test's folder; beside it lie files
// that no snippet name may reach.
TEST_P(SnippetName, NeverReachesOutsideTheWorkingFolder) {
    const NameCase& test = GetParam();
    WorkFolder outer;
    outer.write("SECRET.TXT", "OUTSIDE SECRET\r\n");
    outer.write("X", "OUTSIDE X\r\n");
    outer.write("work/NEWPOV.POV", "HEADER\r\n");
    outer.write("work/ENDPOV.POV", "FOOTER\r\n");
    outer.write("work/X", "INSIDE X\r\n");
    outer.write("work/DEF/X", "DEF X\r\n");
    outer.write("work/INSERT.TXT", "1\r\nHostile\r\n" + test.snippetName + "\r\n");
    auto session = startHalvorin(outer, {.prefix = {"sh", "-c", "cd work && exec \"$0\""}});
    passIntroduction(*session);
    session->waitFor("the highlight", [](const Screen& s) { return highlightAt(s, 3); });
    session->sendKeys({"Enter"});
    if (test.message == nullptr) {
        session->sendKeys({"Escape"});
        session->waitForText("Save As what file name -->");
        session->sendText("OUT.POV");
        session->sendKeys({"Enter"});
        EXPECT_EQ(session->waitForExit(), 0);
        EXPECT_EQ(outer.read("work/OUT.POV"), "HEADER\r\nINSIDE X\r\nFOOTER\r\n");
        return;
    }
    const Screen s = session->waitForText(kKeyPrompt);
    const std::optional<int> row = reportRow(s);
    ASSERT_TRUE(row) << s.dump();
    EXPECT_TRUE(s.row(*row).starts_with(std::string(test.message) + " in module")) << s.dump();
    EXPECT_EQ(answerKeyPrompt(*session), 1);
    EXPECT_EQ(outer.read("work/TEMP.POV"), "HEADER\r\n");
    EXPECT_FALSE(outer.exists("work/PWNED") || outer.exists("work/DEF/PWNED"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, SnippetName,
    ::testing::Values(NameCase{"UpThreeToEtc", "..\\..\\..\\etc\\passwd", "Bad file name"},
                      NameCase{"UpTwoToTheFolderBeside", "..\\..\\SECRET.TXT", "Bad file name"},
                      NameCase{"SlashesUp", "../../X", "Bad file name"},
                      NameCase{"RootThenUp", "\\..\\X", nullptr},
                      NameCase{"DriveInside", "C:\\..\\X", "Bad file name"},
                      NameCase{"OtherDrive", "D:\\X", "Bad file name"},
                      NameCase{"AbsoluteHostPath", "/etc/passwd", "Path not found"},
                      NameCase{"Wildcard", "*", "Bad file name"},
                      NameCase{"Question", "?", "Bad file name"},
                      NameCase{"Pipe", "X|cat", "Bad file name"},
                      NameCase{"ShellSyntax", "$(touch PWNED)", "File not found"},
                      NameCase{"EscapeByte", "\x1b[2J", "Bad file name"},
                      NameCase{"Empty", "", "Path/File access error"}),
    [](const ::testing::TestParamInfo<NameCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace halvorin::e2e
