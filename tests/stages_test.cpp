// The stages of a run over a test's terminal: the catalogue screen's grid,
// the highlight's moves, Enter, and the save prompt, read back from the
// console's cells and the working folder's files.
#include "app/catalogue_grid.hpp"
#include "app/program.hpp"
#include "app/catalogue_screen.hpp"
#include "app/flow.hpp"
#include "app/highlight_loop.hpp"
#include "app/scene_stages.hpp"
#include "support/fake_terminal.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvorin {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

std::string objectLabel(int index) { return (index < 10 ? "Object 0" : "Object ") + std::to_string(index); }

Items numberedObjects(int count) {
    Items items;
    for (int i = 1; i <= count; ++i) items.emplace_back(objectLabel(i), "OBJ" + std::to_string(i) + ".DEF");
    return items;
}

// The bytes an xterm sends for the keys the tests press.
const std::map<std::string, std::string>& keyBytes() {
    static const std::map<std::string, std::string> bytes{
        {"Up", "\x1b[A"},    {"Down", "\x1b[B"}, {"Right", "\x1b[C"},  {"Left", "\x1b[D"},
        {"Home", "\x1b[H"},  {"F5", "\x1b[15~"}, {"C-c", "\x03"},      {"ctrl-break", "\x1b\x03"},
        {"Tab", "\t"},       {"Enter", "\r"},    {"Escape", "\x1b"},   {"H", "H"},
        {"K", "K"},          {"M", "M"},         {"P", "P"},         {"PgDn", "\x1b[6~"},
        {"PgUp", "\x1b[5~"}, {"BSpace", "\x7f"},  {"F2", "\x1bOQ"},
    };
    return bytes;
}

// A working folder with the templates "HEADER" and "FOOTER", the catalogue
// (INSERT.TXT as given, or made from the items) and a snippet "Sn" for item
// n; and a run in it on a terminal of the test's own, up to its catalogue.
class Stages {
public:
    explicit Stages(const Items& items) : Stages(catalogueText(items), items) {}
    Stages(const std::string& insertText, const Items& items) {
        test::writeBytes(folder.path() / "INSERT.TXT", insertText);
        writeFolder(items);
        showCatalogueScreen(*program);
    }
    // The --preview run's catalogue: the files (PAGES.TXT, the pages'
    // catalogues, their snippets) as given besides the templates.
    struct Paged {
        std::vector<std::pair<std::string, std::string>> files;
    };
    explicit Stages(const Paged& paged) {
        for (const auto& [name, bytes] : paged.files) {
            std::filesystem::create_directories((folder.path() / name).parent_path());
            test::writeBytes(folder.path() / name, bytes);
        }
        writeFolder({});
        program->previewMode = true;
        showPagedCatalogue(*program);
    }

    // Presses the keys at the catalogue; the loop ends with Escape, or with
    // the input when no Escape comes. Each key comes 100 ms after the one
    // before, as pressed by hand.
    void press(const std::vector<std::string>& keys) {
        std::int64_t at = terminal.now;
        for (const std::string& key : keys) terminal.type(keyBytes().at(key), at += 100);
        try {
            runHighlightLoop(*program);
        } catch (const ProgramEnd&) {
        }
    }

    const TextScreen& screen() const { return program->console.screen(); }
    std::string text(int row, int column, std::size_t length) const {
        std::string s;
        for (int c = column; c < column + static_cast<int>(length) && c <= TextScreen::kColumns; ++c) {
            s += static_cast<char>(screen().cell(row, c).ch);
        }
        return s;
    }
    // The items whose label is drawn highlighted (background cyan) at its
    // grid place, among items 1 to count.
    std::vector<int> highlighted(int count) const {
        std::vector<int> found;
        for (int i = 1; i <= count; ++i) {
            if ((screen().cell(grid::row(i), grid::column(i)).attr >> 4 & 7) == colour::Cyan) found.push_back(i);
        }
        return found;
    }
    // Every cell of the text at (row, column) holds it in the given colours.
    void expectDrawn(int row, int column, const std::string& text, int foreground, int background) const {
        EXPECT_EQ(this->text(row, column, text.size()), text) << "at " << row << "," << column;
        for (int c = column; c < column + static_cast<int>(text.size()); ++c) {
            EXPECT_EQ(screen().cell(row, c).attr, attributeOf(foreground, background))
                << "at " << row << "," << c << " of \"" << text << "\"";
        }
    }
    std::string file(const std::string& name) const { return test::readBytes(folder.path() / name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder.path() / name); }

    test::TempFolder folder;
    FakeTerminal terminal;
    std::optional<Program> program;

    static std::string catalogueText(const Items& items) {
        std::string text = std::to_string(items.size()) + "\r\n";
        for (const auto& [label, snippet] : items) text += label + "\r\n" + snippet + "\r\n";
        return text;
    }

private:
    // The templates, DEF/ with a snippet "Sn" for item n, and the run up to
    // its catalogue screen.
    void writeFolder(const Items& items) {
        test::writeBytes(folder.path() / "NEWPOV.POV", "HEADER\r\n");
        test::writeBytes(folder.path() / "ENDPOV.POV", "FOOTER\r\n");
        std::filesystem::create_directories(folder.path() / "DEF");
        for (std::size_t i = 0; i < items.size(); ++i) {
            test::writeBytes(folder.path() / "DEF" / items[i].second, "S" + std::to_string(i + 1) + "\r\n");
        }
        program.emplace(folder.string(), terminal, TerminalFamily::Xterm);
        program->console.start();
        initScreen(*program);
        seedWorkingFile(*program);
    }
};

TEST(CatalogueScreen, LaysTheObjectsOutInTheGridWithTheFirstHighlighted) {
    Stages run(numberedObjects(25));
    run.press({});
    run.expectDrawn(1, 33, "Halvorin v0.1", colour::Blue, colour::Black);
    run.expectDrawn(24, 1, "Press <Enter> to insert the highlighted object", colour::Blue, colour::Black);
    run.expectDrawn(25, 1, "Press Escape to save and exit", colour::Blue, colour::Black);
    run.expectDrawn(3, 1, "Object 01", colour::Magenta, colour::Cyan);
    for (int i = 2; i <= 25; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        run.expectDrawn(grid::row(i), grid::column(i), objectLabel(i), colour::Magenta, colour::Black);
    }
    EXPECT_EQ(run.text(8, 27, 54), std::string(54, ' ')) << "nothing after item 25";
    EXPECT_EQ(run.file("TEMP.POV"), "HEADER\r\n");
}

// Items 42 and 43 start in column 53, items 61 and 62 in column 79. A label
// that does not fit the room left on its row starts on the next row at
// column 1, over the label that was there.
TEST(CatalogueScreen, LabelsTooLongForTheirRowStartOnTheNextRow) {
    Items items = numberedObjects(62);
    const std::string fits28(28, 'F');
    const std::string long30 = "LONG" + std::string(26, 'g');
    items[41].first = fits28;  // item 42, row 4
    items[42].first = long30;  // item 43, row 5
    items[60].first = "ab";    // item 61, row 3
    items[61].first = "xyz";   // item 62, row 4
    Stages run(items);
    run.expectDrawn(4, 53, fits28, colour::Magenta, colour::Black);
    EXPECT_EQ(run.text(5, 53, 28), std::string(28, ' '));
    run.expectDrawn(6, 1, long30, colour::Magenta, colour::Black);
    run.expectDrawn(3, 79, "ab", colour::Magenta, colour::Black);
    run.expectDrawn(5, 1, "xyz", colour::Magenta, colour::Black);
    EXPECT_EQ(run.text(5, 4, 6), "ect 03") << "the rest of item 3 stays";
    EXPECT_EQ(run.text(6, 31, 5), "ct 24") << "the rest of item 24 stays";
}

TEST(CatalogueScreen, ACountOfTwoAndAHalfGivesTwoObjects) {
    Stages run("2.5\r\nFirst\r\nA.DEF\r\nSecond\r\nB.DEF\r\nThird\r\nC.DEF\r\n",
               {{"", "A.DEF"}, {"", "B.DEF"}, {"", "C.DEF"}});
    run.press({"Down", "Down", "Right", "Up"});
    EXPECT_EQ(run.highlighted(3), std::vector{1});
    run.expectDrawn(3, 1, "First", colour::Magenta, colour::Cyan);
    run.expectDrawn(4, 1, "Second", colour::Magenta, colour::Black);
    EXPECT_EQ(run.text(5, 1, 5), "     ");
}

// Each row is the keys pressed from the start and the item the highlight
// must then be on; the rows grow by one key, so a wrong move shows in every
// row after it too.
TEST(HighlightLoop, MovesThroughTheGrid) {
    struct Case {
        int count;
        std::vector<std::string> keys;
        int item;
    };
    const std::vector<std::pair<std::string, int>> walk = {
        {"Up", 1},    {"Left", 1},  {"Right", 21}, {"Up", 20},   {"Down", 21},  {"Left", 1},
        {"Down", 2},  {"Right", 22}, {"Left", 2},  {"Down", 3},  {"Right", 23}, {"Left", 3},
        {"Down", 4},  {"Right", 4}, {"Down", 5},   {"Right", 5}, {"Down", 6},   {"F5", 6},
        {"Home", 6},  {"C-c", 6},   {"ctrl-break", 6}, {"Tab", 6}, {"H", 6},    {"K", 6},
        {"M", 6},     {"P", 6},     {"Down", 7},
    };
    std::vector<Case> cases;
    std::vector<std::string> keys;
    for (const auto& [key, item] : walk) {
        keys.push_back(key);
        cases.push_back({25, keys, item});
    }
    // To the end: Down and Right do nothing on the last item.
    keys.assign(24, "Down");
    cases.push_back({25, keys, 25});
    keys.insert(keys.end(), {"Down", "Right", "Up"});
    cases.push_back({25, keys, 24});
    // Right reaches only while the item two beyond its target exists.
    cases.push_back({22, {"Right", "Down", "Right", "Down"}, 3});
    cases.push_back({23, {"Down", "Right", "Up", "Right"}, 21});
    cases.push_back({23, {"Right"}, 21});

    for (const Case& c : cases) {
        std::string pressed;
        for (const std::string& key : c.keys) pressed += " " + key;
        Stages run(numberedObjects(c.count));
        run.press(c.keys);
        EXPECT_EQ(run.highlighted(c.count), std::vector{c.item}) << c.count << " objects, after" << pressed;
        EXPECT_EQ(run.terminal.unread(), 0u) << "after" << pressed;
    }
}

TEST(HighlightLoop, TheLabelLeftBehindIsDrawnPlainAgain) {
    Stages run(numberedObjects(25));
    run.press(std::vector<std::string>(23, "Down"));
    run.expectDrawn(6, 27, "Object 24", colour::Magenta, colour::Cyan);
    run.expectDrawn(7, 27, "Object 25", colour::Magenta, colour::Black);
    run.expectDrawn(3, 1, "Object 01", colour::Magenta, colour::Black);
    run.expectDrawn(5, 27, "Object 23", colour::Magenta, colour::Black);
}

// Enter appends the highlighted object's snippet; Escape ends the loop,
// with nothing highlighted any more.
TEST(HighlightLoop, EnterInsertsTheHighlightedObjectAndEscapeEndsTheLoop) {
    Stages run(numberedObjects(25));
    run.press({"Down", "Enter", "Right", "Enter", "Enter", "Up", "Enter", "Escape", "Down"});
    EXPECT_BYTES(run.file("TEMP.POV"), "HEADER\r\nS2\r\nS22\r\nS22\r\nS21\r\n");
    EXPECT_EQ(run.highlighted(25), std::vector<int>{});
    EXPECT_EQ(run.terminal.unread(), keyBytes().at("Down").size()) << "the key after Escape is left to what follows";
}

// A count that rounds to 0 leaves nothing to highlight, move or insert:
// only Escape does anything (an Enter that inserted would stop the run).
TEST(HighlightLoop, ACountThatRoundsToZeroHighlightsNothingAndEscapeGoesOn) {
    Stages run("0.4\r\nNever\r\nN.DEF\r\n", {});
    run.press({"Down", "Enter", "Right", "H", "Escape", "Down"});
    for (int row = 2; row <= 23; ++row) {
        EXPECT_EQ(run.text(row, 1, 80), std::string(80, ' ')) << "row " << row;
        for (int column = 1; column <= 80; ++column) {
            ASSERT_NE(run.screen().cell(row, column).attr >> 4 & 7, colour::Cyan) << row << "," << column;
        }
    }
    EXPECT_EQ(run.terminal.unread(), keyBytes().at("Down").size()) << "Escape ended the loop";
    EXPECT_EQ(run.file("TEMP.POV"), "HEADER\r\n");
}

// A page whose catalogue holds no object stands among the others: nothing
// to highlight or insert there, and the pages around it keep their
// highlights.
TEST(PagedCatalogue, AnEmptyPageIsShownAndTheOthersKeepTheirHighlights) {
    const Stages::Paged folder{{
        {"PAGES.TXT", Stages::catalogueText({{"Shapes", "A.TXT"}, {"None", "EMPTY.TXT"}, {"Lights", "B.TXT"}})},
        {"A.TXT", Stages::catalogueText({{"Ball", "BALL.DEF"}, {"Brick", "BRICK.DEF"}})},
        {"EMPTY.TXT", "0\r\n"},
        {"B.TXT", Stages::catalogueText({{"Lamp", "LAMP.DEF"}, {"Sun", "SUN.DEF"}})},
        {"DEF/BALL.DEF", "ball\r\n"},
        {"DEF/BRICK.DEF", "brick\r\n"},
        {"DEF/LAMP.DEF", "lamp\r\n"},
        {"DEF/SUN.DEF", "sun\r\n"},
    }};
    // Each run presses the keys of the one before and more.
    std::vector<std::string> keys{"Down", "PgDn"};
    {
        Stages run(folder);
        EXPECT_EQ(run.text(2, 31, 19), "Shapes, page 1 of 3");
        run.press(keys);
        EXPECT_EQ(run.text(2, 32, 17), "None, page 2 of 3");
        EXPECT_EQ(run.text(3, 1, 80), std::string(80, ' '));
        EXPECT_EQ(run.highlighted(2), std::vector<int>{});
    }
    keys.insert(keys.end(), {"Enter", "F2", "Down", "BSpace", "PgDn", "Down", "Enter", "PgUp", "PgUp"});
    {
        Stages run(folder);
        run.press(keys);
        EXPECT_EQ(run.text(2, 31, 19), "Shapes, page 1 of 3");
        EXPECT_EQ(run.highlighted(2), std::vector{2});
        EXPECT_BYTES(run.file("TEMP.POV"), "HEADER\r\nsun\r\n");
    }
    keys.insert(keys.end(), {"Enter", "PgDn", "PgDn"});
    {
        Stages run(folder);
        run.press(keys);
        EXPECT_EQ(run.text(2, 31, 19), "Lights, page 3 of 3");
        EXPECT_EQ(run.highlighted(2), std::vector{2});
        EXPECT_BYTES(run.file("TEMP.POV"), "HEADER\r\nsun\r\nbrick\r\n");
        EXPECT_EQ(run.terminal.unread(), 0u);
    }
}

// A PAGES.TXT of no page, or whose every page is missing: nothing to
// highlight, turn or insert, and Escape still ends the loop.
TEST(PagedCatalogue, NoPageToShowLeavesOnlyEscape) {
    for (const std::string& pages : {std::string("0\r\n"), Stages::catalogueText({{"Gone", "GONE.TXT"}})}) {
        Stages run(Stages::Paged{{{"PAGES.TXT", pages}}});
        run.press({"Down", "Enter", "PgDn", "PgUp", "BSpace", "F2", "Escape", "Down"});
        for (int row = 3; row <= 23; ++row) EXPECT_EQ(run.text(row, 1, 80), std::string(80, ' ')) << "row " << row;
        EXPECT_EQ(run.terminal.unread(), keyBytes().at("Down").size()) << "Escape ended the loop";
        EXPECT_EQ(run.file("TEMP.POV"), "HEADER\r\n");
    }
}

constexpr std::string_view kPrompt = "Save As what file name -->";

// At the save prompt: the footer is added, the prompt stands at the top in
// blue with the entry right after it, and the scene is moved to the name.
TEST(SavePrompt, SavesTheSceneUnderTheTypedName) {
    Stages run(numberedObjects(3));
    run.press({"Down", "Enter", "Escape"});
    run.terminal.type("scene.pov\r");
    finishAndSave(*run.program);
    run.expectDrawn(1, 1, std::string(kPrompt) + "scene.pov", colour::Blue, colour::Black);
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(run.text(r, 1, 80), std::string(80, ' ')) << "row " << r;
    EXPECT_EQ(run.screen().row(), 2) << "the line end after Enter";
    EXPECT_BYTES(run.file("scene.pov"), "HEADER\r\nS2\r\nFOOTER\r\n");
    EXPECT_FALSE(run.exists("TEMP.POV"));
    EXPECT_TRUE(run.program->sceneSaved);
}

// A name that cannot be saved is reported under the entry with its reason,
// and the prompt asks again; the scene stays in TEMP.POV meanwhile.
TEST(SavePrompt, AFailedSaveIsShownAndAskedAgainWithTheSceneKept) {
    Stages run(numberedObjects(1));
    std::filesystem::create_directory(run.folder.path() / "dir");
    run.press({"Enter", "Escape"});
    const std::string attempts[] = {"nodir/x.pov", "", "dir", "INSERT.TXT"};
    for (const std::string& name : attempts) run.terminal.type(name + "\r");
    run.terminal.type("dir/saved.pov\r");
    finishAndSave(*run.program);
    int row = 1;
    for (const std::string& name : attempts) {
        EXPECT_EQ(run.text(row, 1, kPrompt.size() + name.size()), std::string(kPrompt) + name) << name;
        const std::string line = "Cannot save as \"" + name + "\": ";
        EXPECT_EQ(run.text(row + 1, 1, line.size()), line) << name;
        EXPECT_NE(run.text(row + 1, static_cast<int>(line.size()) + 1, 1), " ") << "no reason given for " << name;
        row += 2;
    }
    EXPECT_EQ(run.text(row, 1, kPrompt.size()), kPrompt);
    EXPECT_BYTES(run.file("dir/saved.pov"), "HEADER\r\nS1\r\nFOOTER\r\n");
    EXPECT_EQ(run.file("INSERT.TXT").substr(0, 3), "1\r\n") << "the catalogue is never replaced";
    EXPECT_FALSE(run.exists("TEMP.POV"));
}

// Input that ends at the prompt saves nothing: the scene stays in TEMP.POV.
TEST(SavePrompt, InputThatEndsAtThePromptLeavesTheSceneInTheWorkingFile) {
    Stages run(numberedObjects(2));
    run.press({"Enter", "Escape"});
    run.terminal.type("half");
    EXPECT_THROW(finishAndSave(*run.program), ProgramEnd);
    EXPECT_EQ(run.text(1, 1, kPrompt.size() + 4), std::string(kPrompt) + "half");
    EXPECT_BYTES(run.file("TEMP.POV"), "HEADER\r\nS1\r\nFOOTER\r\n");
    EXPECT_FALSE(run.program->sceneSaved);
}

}  // namespace
}  // namespace halvorin
