// The pane beside the catalogue, end to end in tmux with the shipped library
// and its installed previews: at 130x40 the highlighted object's picture in
// half-blocks right of the screen and the scene so far under it, drawn
// again after an insert and a take-back; the 80x25 screen cell for cell
// that of an 80x25 run; a resize that takes the room away takes the pane
// away, and one that gives it back brings it.
#include "console/text_screen.hpp"
#include "support/preview_fixture.hpp"
#include "support/halvorin_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFooter = "Press Escape to save and exit";
constexpr int kPaneColumn = 82;

class PaneBeside : public ::testing::Test {
protected:
    void SetUp() override { prepare(folder_); }
    static void prepare(const WorkFolder& folder) {
        folder.copyLibrary();
        fs::create_directories(folder.path() / "cache");
        fs::create_directories(folder.path() / "tmp");
    }

    std::unique_ptr<TmuxSession> start(int width, int height) const { return start(folder_, width, height); }
    static std::unique_ptr<TmuxSession> start(const WorkFolder& folder, int width, int height) {
        RunOptions options;
        options.arguments = {"--preview"};
        options.width = width;
        options.height = height;
        options.env = ownPreviewFolders(folder);
        auto session = startHalvorin(folder, options);
        passIntroduction(*session);
        session->waitForText(kFooter);
        return session;
    }

    // The caption of the pane's place from (row, 82), without the blanks after it.
    static std::string captionAt(const Screen& s, int row) {
        std::string text = s.text(row, kPaneColumn, s.width - kPaneColumn + 1);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // A picture in half-blocks from (row, 82): upper halves in colours of
    // the 256 (the colours' indexes tell one picture from another).
    static bool pictureAt(const Screen& s, int row) {
        const Cell& cell = s.at(row, kPaneColumn);
        return cell.glyph == "\u2580" && cell.fg >= 16 && cell.bg >= 16;
    }

    static bool paneBlank(const Screen& s) {
        for (int r = 1; r <= s.height; ++r) {
            for (int c = TextScreen::kColumns + 1; c <= s.width; ++c) {
                if (s.at(r, c).glyph != " " || s.at(r, c).bg != kDefaultColour) return false;
            }
        }
        for (int r = TextScreen::kRows + 1; r <= s.height; ++r) {
            for (int c = 1; c <= s.width; ++c) {
                if (s.at(r, c).glyph != " " || s.at(r, c).bg != kDefaultColour) return false;
            }
        }
        return true;
    }

    WorkFolder folder_;
};

TEST_F(PaneBeside, TheRestedHighlightAndTheSceneSoFarAreShownBesideTheScreen) {
    const auto session = start(130, 40);
    Screen s = session->waitFor("the first object in the pane", [](const Screen& now) {
        return captionAt(now, 1).starts_with("Cloudy sky: installed preview") && pictureAt(now, 2);
    });
    session->sendKeys({"Down"});
    session->waitFor("the second object in the pane", [](const Screen& now) {
        return captionAt(now, 1).starts_with("Sunset sky: installed preview") && pictureAt(now, 2);
    });
    // The scene so far under it, rendered in the background.
    session->waitFor("the empty scene in the pane", [](const Screen& now) {
        return captionAt(now, 21) == "The scene so far: 0 objects in the scene" && pictureAt(now, 22);
    }, kRenderTimeout);
    session->sendKeys({"Enter"});
    s = session->waitFor("the scene of one object", [](const Screen& now) {
        return captionAt(now, 21) == "The scene so far: 1 object in the scene" && pictureAt(now, 22);
    }, kRenderTimeout);
    const Screen one = s;
    session->sendKeys({"BSpace"});
    s = session->waitFor("the scene taken back", [](const Screen& now) {
        return captionAt(now, 21) == "The scene so far: 0 objects in the scene" && pictureAt(now, 22);
    }, kRenderTimeout);
    int differ = 0;
    for (int r = 22; r < 36; ++r) {
        for (int c = kPaneColumn; c < kPaneColumn + 49; ++c) differ += s.at(r, c) != one.at(r, c);
    }
    EXPECT_GT(differ, 0) << "the scene taken back shows the picture of the one before\n" << s.dump();
    // Escape takes the pane away with the catalogue.
    session->sendKeys({"Escape"});
    s = session->waitForText("Save As what file name");
    EXPECT_TRUE(paneBlank(s)) << s.dump();
}

TEST_F(PaneBeside, TheScreenBesideThePaneIsCellForCellThatOfAnEightyByTwentyFiveRun) {
    const auto wide = start(130, 40);
    // A folder has one run at a time.
    const WorkFolder other;
    prepare(other);
    const auto narrow = start(other, 80, 25);
    for (const auto& session : {wide.get(), narrow.get()}) session->sendKeys({"Down", "Down", "Right", "Enter"});
    const auto inserted = [](const Screen& now) { return now.row(25).find("Inserted") != std::string::npos; };
    const Screen n = narrow->waitFor("the insert", inserted);
    const Screen w = wide->waitFor("the insert and the pane", [&](const Screen& now) {
        return inserted(now) && captionAt(now, 1).find(": installed preview") != std::string::npos;
    });
    for (int r = 1; r <= TextScreen::kRows; ++r) {
        for (int c = 1; c <= TextScreen::kColumns; ++c) EXPECT_EQ(w.at(r, c), n.at(r, c)) << r << "," << c;
    }
    EXPECT_EQ(w.cursor.visible, n.cursor.visible);
}

TEST_F(PaneBeside, AResizeTakesThePaneAwayWithTheRoomAndBringsItBackWithIt) {
    const auto session = start(130, 40);
    session->waitFor("the pane", [](const Screen& now) { return pictureAt(now, 2); });
    session->resize(110, 30);
    Screen s = session->waitFor("no pane", [](const Screen& now) { return now.width == 110 && paneBlank(now); });
    // A key later, it is still away.
    session->sendKeys({"Down"});
    s = session->waitFor("the highlight moved", [](const Screen& now) { return now.at(4, 1).bg == 6; });
    EXPECT_TRUE(paneBlank(s)) << s.dump();
    session->resize(80, 45);
    session->waitFor("the pane below the screen", [](const Screen& now) {
        return now.text(27, 1, 30).starts_with("Sunset sky: installed preview") && now.at(28, 1).glyph == "\u2580";
    });
    session->resize(130, 40);
    session->waitFor("the pane beside the screen", [](const Screen& now) {
        return captionAt(now, 1).starts_with("Sunset sky: installed preview") && pictureAt(now, 2);
    });
}

}  // namespace
}  // namespace halvorin::e2e
