// The catalogue's pages in the --preview run, end to end in tmux: PAGES.TXT
// names the pages, PgDn and PgUp turn them without wrapping round, row 2
// names the page, each page keeps its highlight, Enter inserts from the page
// shown and says so on row 25, a page that cannot be read is reported there
// and passed over; rows 24 and 25 name the extra keys. The run without
// options reads INSERT.TXT alone and does nothing on PgDn, PgUp, Backspace.
#include "support/preview_fixture.hpp"
#include "support/halvorin_run.hpp"
#include "support/test_support.hpp"

#include "app/catalogue_grid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace halvorin::e2e {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kHeader = "HEADER\r\n";
constexpr const char* kFooter = "FOOTER\r\n";
constexpr int kCyan = 3;

// A catalogue file's bytes in INSERT.TXT's format.
std::string catalogueText(const Items& items) {
    std::string text = std::to_string(items.size()) + "\r\n";
    for (const auto& [label, name] : items) text += label + "\r\n" + name + "\r\n";
    return text;
}

// The catalogue file and a snippet "<NAME>\r\n" for each of its items.
void writeCatalogue(const WorkFolder& folder, const std::string& file, const Items& items) {
    folder.write(file, catalogueText(items));
    for (const auto& [label, name] : items) folder.write("DEF/" + name, name + "\r\n");
}

// Items labelled by their number ("1" to "n", two characters at most so
// that labels 61 to 80 keep their grid place), snippets P<n>.DEF.
Items numbered(const std::string& prefix, int count) {
    Items items;
    for (int i = 1; i <= count; ++i) items.emplace_back(std::to_string(i), prefix + std::to_string(i) + ".DEF");
    return items;
}

const Items kShapes{{"Sphere", "SPHERE.DEF"}, {"Box", "BOX.DEF"}, {"Cone", "CONE.DEF"}};
const Items kLights{{"Lamp", "LAMP.DEF"}, {"Sun", "SUN.DEF"}};

bool highlightedAt(const Screen& screen, int index) {
    return pcBackground(screen.at(grid::row(index), grid::column(index))) == kCyan;
}

// Row 2 names the page and the item `index` is the one highlighted.
bool onPage(const Screen& screen, const std::string& line, int index) {
    return screen.row(2).find(line) != std::string::npos && highlightedAt(screen, index);
}

std::string trimmed(std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

class PagesRun : public ::testing::Test {
protected:
    PagesRun() {
        folder_.write("NEWPOV.POV", kHeader);
        folder_.write("ENDPOV.POV", kFooter);
    }
    void start(std::vector<std::string> arguments = {"--preview"}) {
        session_ = startHalvorin(folder_, {.arguments = std::move(arguments)});
        session_->waitForText("Press any key to continue");
        session_->sendText(" ");
    }
    Screen waitOnPage(const std::string& line, int index) {
        return session_->waitFor(line + " with item " + std::to_string(index) + " highlighted",
                                 [&](const Screen& s) { return onPage(s, line, index); });
    }
    Screen waitForRow25(const std::string& text) { return e2e::waitForRow25(*session_, text); }
    void saveAs(const std::string& name) {
        session_->sendKeys({"Escape"});
        session_->waitForText("Save As what file name -->");
        session_->sendText(name);
        session_->sendKeys({"Enter"});
        session_->waitForText("use this program to with POV-Ray v3.0 beta 7a.");
        EXPECT_EQ(session_->waitForExit(), 0);
    }
    WorkFolder folder_;
    std::unique_ptr<TmuxSession> session_;
};

TEST_F(PagesRun, PgDnAndPgUpTurnWithoutWrappingRoundAndEachPageKeepsItsHighlight) {
    writeCatalogue(folder_, "SHAPES.TXT", kShapes);
    writeCatalogue(folder_, "LIGHTS.TXT", kLights);
    writeCatalogue(folder_, "MANY.TXT", numbered("M", 80));  // the most a page can hold
    folder_.write("PAGES.TXT", catalogueText({{"Shapes", "SHAPES.TXT"}, {"Lights", "LIGHTS.TXT"}, {"Many", "MANY.TXT"}}));
    start();
    const Screen first = waitOnPage("Shapes, page 1 of 3", 1);
    EXPECT_EQ(first.text(grid::row(3), grid::column(3), 4), "Cone") << first.dump();

    session_->sendKeys({"Down"});
    waitOnPage("Shapes, page 1 of 3", 2);
    session_->sendKeys({"NPage"});
    const Screen lights = waitOnPage("Lights, page 2 of 3", 1);
    EXPECT_EQ(lights.text(grid::row(2), grid::column(2), 4), "Sun ") << "the page's own labels alone\n" << lights.dump();
    EXPECT_EQ(lights.text(grid::row(3), 1, 4), "    ") << "no label of the page before\n" << lights.dump();
    session_->sendKeys({"NPage"});
    waitOnPage("Many, page 3 of 3", 1);
    highlightFrom(*session_, 1, 80);
    const Screen many = waitOnPage("Many, page 3 of 3", 80);
    EXPECT_EQ(many.text(grid::row(80), grid::column(80), 2), "80") << many.dump();
    // The last page stays the last: PgDn does nothing, the highlight stays.
    session_->sendKeys({"NPage", "Up"});
    waitOnPage("Many, page 3 of 3", 79);
    session_->sendKeys({"PPage", "PPage"});
    waitOnPage("Shapes, page 1 of 3", 2);
    session_->sendKeys({"PPage", "Down"});
    waitOnPage("Shapes, page 1 of 3", 3);
    session_->sendKeys({"NPage"});
    waitOnPage("Lights, page 2 of 3", 1);
    session_->sendKeys({"NPage"});
    waitOnPage("Many, page 3 of 3", 79);
}

// Enter inserts the highlighted object of the page shown and says so on
// row 25 with the number of objects; the next key brings the keys back.
TEST_F(PagesRun, EnterInsertsFromThePageShownAndSaysWhatItInserted) {
    writeCatalogue(folder_, "SHAPES.TXT", kShapes);
    writeCatalogue(folder_, "LIGHTS.TXT", kLights);
    folder_.write("PAGES.TXT", catalogueText({{"Shapes", "SHAPES.TXT"}, {"Lights", "LIGHTS.TXT"}}));
    start();
    waitOnPage("Shapes, page 1 of 2", 1);
    session_->sendKeys({"Enter"});
    const Screen confirmed = waitForRow25("Inserted Sphere: 1 object in the scene");
    EXPECT_EQ(pcBackground(confirmed.at(25, 1)), 1) << confirmed.dump();
    session_->sendKeys({"NPage", "Down", "Enter"});
    waitForRow25("Inserted Sun: 2 objects in the scene");
    EXPECT_EQ(folder_.read("TEMP.POV"), std::string(kHeader) + "SPHERE.DEF\r\nSUN.DEF\r\n");
    session_->sendKeys({"Up"});
    waitForRow25("Press Escape to save and exit  PgDn/PgUp pages  Backspace takes back");
    saveAs("scene.pov");
    EXPECT_EQ(folder_.read("scene.pov"), std::string(kHeader) + "SPHERE.DEF\r\nSUN.DEF\r\n" + kFooter);
}

struct BrokenPage {
    const char* what;
    std::string bytes;  // the page's catalogue; empty: the file is missing
    const char* message;
};

void PrintTo(const BrokenPage& page, std::ostream* out) { *out << page.what; }

class BrokenPageRun : public PagesRun, public ::testing::WithParamInterface<BrokenPage> {};

#if HALVORIN_RENDER_TESTS

// Rows 1 to 24 all upper-half-block cells: a picture is shown.
bool showsPicture(const Screen& screen) {
    for (int r = 1; r <= 24; ++r) {
        for (int c = 1; c <= 80; ++c) {
            if (screen.at(r, c).glyph != "\u2580") return false;
        }
    }
    return true;
}

// F2 and F5 on a later page, with the real POV-Ray: F2 renders the page's
// own highlighted object, F5 the scene, and a key brings that page back.
TEST_F(PagesRun, F2AndF5WorkOnALaterPage) {
    folder_.write("NEWPOV.POV", "camera { location <0, 2, -6> look_at <0, 1, 0> }\r\n"
                                "light_source { <5, 10, -10> color rgb 1 }\r\n"
                                "background { color rgb <0.2, 0.3, 0.5> }\r\n");
    folder_.write("ENDPOV.POV", "// the end\r\n");
    folder_.write("DEF/RED.DEF", "sphere { <0, 1, 0>, 1 pigment { color rgb <1, 0, 0> } }\r\n");
    folder_.write("DEF/GREEN.DEF", "box { <-1, 0, -1>, <1, 2, 1> pigment { color rgb <0, 1, 0> } }\r\n");
    folder_.write("FIRST.TXT", catalogueText({{"Red ball", "RED.DEF"}}));
    folder_.write("SECOND.TXT", catalogueText({{"Red ball", "RED.DEF"}, {"Green box", "GREEN.DEF"}}));
    folder_.write("PAGES.TXT", catalogueText({{"First", "FIRST.TXT"}, {"Second", "SECOND.TXT"}}));
    session_ = startHalvorin(folder_, {.env = {{"XDG_CACHE_HOME", (folder_.path() / "cache").string()}},
                                       .arguments = {"--preview"}});
    session_->waitForText("Press any key to continue");
    session_->sendText(" ");
    waitOnPage("First, page 1 of 2", 1);
    session_->sendKeys({"NPage", "Down", "Enter"});
    waitForRow25("Inserted Green box: 1 object in the scene");
    session_->sendText("x");
    const Screen before = waitForRow25("Press Escape to save and exit  PgDn/PgUp pages  Backspace takes back");
    ASSERT_TRUE(onPage(before, "Second, page 2 of 2", 2)) << before.dump();
    for (const char* key : {"F2", "F5"}) {
        session_->sendKeys({key});
        const std::string caption = std::string(key) == "F2" ? "\"Green box\"" : "the scene so far";
        session_->waitFor(std::string(key) + "'s picture", [&](const Screen& s) {
            return showsPicture(s) && s.row(25).find(caption) != std::string::npos;
        }, std::chrono::seconds(90));
        session_->sendText(" ");
        const Screen after = session_->waitFor("the page as before", [&](const Screen& s) { return s.cells == before.cells; });
        EXPECT_EQ(after.cells, before.cells) << key << "\n" << after.dump();
    }
}

#endif  // HALVORIN_RENDER_TESTS

// A page that the catalogue's reader cannot read is reported on row 25 and
// passed over both ways; the run goes on and the scene is kept.
TEST_P(BrokenPageRun, IsReportedAndPassedOver) {
    const BrokenPage& page = GetParam();
    writeCatalogue(folder_, "SHAPES.TXT", kShapes);
    writeCatalogue(folder_, "LIGHTS.TXT", kLights);
    if (!page.bytes.empty()) folder_.write("BROKEN.TXT", page.bytes);
    folder_.write("PAGES.TXT", catalogueText({{"Shapes", "SHAPES.TXT"}, {"Broken", "BROKEN.TXT"}, {"Lights", "LIGHTS.TXT"}}));
    start();
    waitOnPage("Shapes, page 1 of 3", 1);
    session_->sendKeys({"Enter"});
    waitForRow25("Inserted Sphere: 1 object in the scene");
    const std::string report = std::string("Skipped page 2 of 3 (BROKEN.TXT): ") + page.message;
    session_->sendKeys({"NPage"});
    waitOnPage("Lights, page 3 of 3", 1);
    waitForRow25(report);
    session_->sendKeys({"PPage"});
    waitOnPage("Shapes, page 1 of 3", 1);
    waitForRow25(report);
    EXPECT_FALSE(session_->exitStatus().has_value());
    saveAs("scene.pov");
    EXPECT_EQ(folder_.read("scene.pov"), std::string(kHeader) + "SPHERE.DEF\r\n" + kFooter);
}

std::string manyLabels(int count) {
    std::string text = std::to_string(count) + "\r\n";
    for (int i = 1; i <= count; ++i) text += "x\r\nX.DEF\r\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BrokenPageRun,
    ::testing::Values(BrokenPage{"Missing", "", "File not found"},
                      BrokenPage{"BlanksOnly", "   ", "Input past end of file"},
                      BrokenPage{"ShortOfItsCount", "3\r\nOne\r\nONE.DEF\r\n", "Input past end of file"},
                      BrokenPage{"EightyOneLabels", manyLabels(81), "Illegal function call"},
                      BrokenPage{"CountTooLarge", "6000\r\n", "Subscript out of range"},
                      BrokenPage{"CountOverflows", "40000\r\n", "Overflow"},
                      // More bytes than any 80 labels need (NULs, which the lines drop).
                      BrokenPage{"LargerThanItsBound", "1\r\n" + std::string(2 << 20, '\0') + "A\r\nA.DEF\r\n",
                                 "too large (over 1 MB)"}),
    [](const ::testing::TestParamInfo<BrokenPage>& test) { return std::string(test.param.what); });

// A sparse page is read by its data: 30 GB of holes between its lines
// turn to it at once, as the page its data makes (a hole reads as NULs).
TEST_F(PagesRun, ASparsePageIsReadByItsData) {
    writeCatalogue(folder_, "SHAPES.TXT", kShapes);
    writeCatalogue(folder_, "LIGHTS.TXT", kLights);
    constexpr off_t kLength = off_t{30} << 30;
    const std::filesystem::path page = folder_.path() / "HOLES.TXT";
    test::writeSparse(page, kLength, {{0, "2\r\nLamp\r\n"}, {kLength - 22, "LAMP.DEF\r\nSun\r\nSUN.DEF"}});
    if (test::allocatedBytes(page) > 1024 * 1024) GTEST_SKIP() << "the file system here keeps no holes";
    folder_.write("PAGES.TXT", catalogueText({{"Shapes", "SHAPES.TXT"}, {"Holes", "HOLES.TXT"}}));
    start();
    waitOnPage("Shapes, page 1 of 2", 1);
    session_->sendKeys({"NPage"});
    const Screen holes = waitOnPage("Holes, page 2 of 2", 1);
    EXPECT_EQ(holes.text(grid::row(2), grid::column(2), 4), "Sun ") << holes.dump();
    // The NULs of the hole begin the second line: the snippet is still found.
    session_->sendKeys({"Enter"});
    waitForRow25("Inserted Lamp: 1 object in the scene");
}

// A first page that cannot be read: the run starts on the next one. When no
// page can be read, only Escape is left, and it saves the header alone.
TEST_F(PagesRun, StartsOnTheFirstPageThatCanBeRead) {
    writeCatalogue(folder_, "LIGHTS.TXT", kLights);
    folder_.write("PAGES.TXT", catalogueText({{"Gone", "GONE.TXT"}, {"Lights", "LIGHTS.TXT"}}));
    start();
    waitOnPage("Lights, page 2 of 2", 1);
    waitForRow25("Skipped page 1 of 2 (GONE.TXT): File not found");
    session_->sendKeys({"PPage", "Down"});
    waitOnPage("Lights, page 2 of 2", 2);
}

TEST_F(PagesRun, WhenNoPageCanBeReadEscapeStillSaves) {
    folder_.write("PAGES.TXT", catalogueText({{"Gone", "GONE.TXT"}, {"Lost", "LOST.TXT"}}));
    start();
    waitForRow25("Skipped page 1 of 2 (GONE.TXT): File not found (and 1 more)");
    session_->sendKeys({"Enter", "NPage", "BSpace"});
    waitForRow25("Nothing to take back: no insert of this run is left in TEMP.POV");
    saveAs("scene.pov");
    EXPECT_EQ(folder_.read("scene.pov"), std::string(kHeader) + kFooter);
}

// A PAGES.TXT that cannot be read leaves the one page INSERT.TXT.
TEST_F(PagesRun, ABrokenPagesListLeavesInsertTxt) {
    writeCatalogue(folder_, "INSERT.TXT", kShapes);
    folder_.write("PAGES.TXT", "2\r\nOnly\r\n");
    start();
    waitOnPage("Objects, page 1 of 1", 1);
    waitForRow25("Skipped PAGES.TXT: Input past end of file");
    session_->sendKeys({"Down", "Enter"});
    waitForRow25("Inserted Box: 1 object in the scene");
}

// Without PAGES.TXT the one page is INSERT.TXT, read as the run without
// options reads it; rows 24 and 25 name the keys of this run, readably.
TEST_F(PagesRun, WithoutPagesTxtTheOnePageIsInsertTxt) {
    writeCatalogue(folder_, "INSERT.TXT", kShapes);
    start();
    const Screen screen = waitOnPage("Objects, page 1 of 1", 1);
    EXPECT_EQ(trimmed(screen.row(24)), "Press <Enter> to insert the highlighted object  F2 shows it  F5 the scene");
    EXPECT_EQ(trimmed(screen.row(25)), "Press Escape to save and exit  PgDn/PgUp pages  Backspace takes back");
    // Light blue, readable on black, the frame's words as well as the keys.
    for (const int row : {24, 25}) {
        for (const int column : {1, 60}) EXPECT_EQ(pcForeground(screen.at(row, column)), 9) << row << "," << column;
    }
    session_->sendKeys({"NPage", "PPage", "Down"});
    waitOnPage("Objects, page 1 of 1", 2);
}

// A folder without INSERT.TXT and without PAGES.TXT stops as the catalogue
// screen always stopped.
TEST_F(PagesRun, WithoutInsertTxtOrPagesTxtTheRunStops) {
    start();
    session_->waitForText("File not found in module HALVORIN");
    EXPECT_EQ(answerKeyPrompt(*session_), std::optional<int>(1));
}

// The run without options: INSERT.TXT alone, PAGES.TXT never read, the
// frame's own two rows, and PgDn, PgUp and Backspace only redraw the
// highlight.
TEST_F(PagesRun, TheRunWithoutOptionsReadsInsertTxtAloneAndIgnoresTheKeys) {
    writeCatalogue(folder_, "INSERT.TXT", kShapes);
    writeCatalogue(folder_, "LIGHTS.TXT", kLights);
    folder_.write("PAGES.TXT", catalogueText({{"Lights", "LIGHTS.TXT"}}));
    start({});
    session_->waitFor("item 1 highlighted", [](const Screen& s) { return highlightedAt(s, 1); });
    session_->sendKeys({"Enter", "NPage", "PPage", "BSpace", "Down"});
    const Screen screen =
        session_->waitFor("item 2 highlighted", [](const Screen& s) { return highlightedAt(s, 2); });
    EXPECT_EQ(trimmed(screen.row(2)), "") << screen.dump();
    EXPECT_EQ(screen.text(grid::row(1), grid::column(1), 6), "Sphere") << screen.dump();
    EXPECT_EQ(trimmed(screen.row(24)), "Press <Enter> to insert the highlighted object");
    EXPECT_EQ(trimmed(screen.row(25)), "Press Escape to save and exit");
    for (const int row : {24, 25}) EXPECT_EQ(pcForeground(screen.at(row, 1)), 1) << "the frame's own blue, row " << row;
    session_->sendKeys({"Enter", "BSpace", "Down"});
    session_->waitFor("item 3 highlighted", [](const Screen& s) { return highlightedAt(s, 3); });
    EXPECT_EQ(folder_.read("TEMP.POV"), std::string(kHeader) + "SPHERE.DEF\r\nBOX.DEF\r\n");
    saveAs("scene.pov");
    EXPECT_EQ(folder_.read("scene.pov"), std::string(kHeader) + "SPHERE.DEF\r\nBOX.DEF\r\n" + kFooter);
}

}  // namespace
}  // namespace halvorin::e2e
