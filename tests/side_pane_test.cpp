// The pane beside the catalogue of the --preview run: where it goes for
// each terminal size, and over a terminal of the test's own when it is
// drawn (after a rest, never while a key waits), what a resize does to it,
// and that it shows a cached picture in half-block cells beside the cells.
#include "app/program.hpp"
#include "app/side_pane.hpp"
#include "picture/image.hpp"
#include "preview/framing.hpp"
#include "preview/povray_render.hpp"
#include "preview/preview_cache.hpp"
#include "preview/scene_files.hpp"
#include "app/catalogue_screen.hpp"
#include "app/flow.hpp"
#include "app/highlight_loop.hpp"
#include "app/scene_stages.hpp"
#include "support/fake_terminal.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvorin {
namespace {

TEST(PaneLayout, TakesTheRoomBesideOrBelowTheScreenOnlyWhereThereIsEnough) {
    struct Case {
        int rows, columns;
        PaneLayout expected;
    };
    const Case cases[] = {
        {25, 80, {}},
        {25, 119, {}},   // 39 more columns
        {39, 80, {}},    // 14 more rows
        {39, 119, {}},
        {24, 200, {}},   // too small for the screen itself
        {25, 120, {{1, 82, 39, 12}, {13, 82, 39, 13}}},
        {40, 130, {{1, 82, 49, 20}, {21, 82, 49, 20}}},   // both: beside wins
        {40, 80, {{27, 1, 39, 14}, {27, 41, 40, 14}}},
        {60, 100, {{27, 1, 49, 34}, {27, 51, 50, 34}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paneLayoutFor(c.rows, c.columns), c.expected) << c.rows << " rows, " << c.columns << " columns";
        EXPECT_EQ(paneLayoutFor(c.rows, c.columns).shown(), c.expected.object.columns > 0);
    }
}

TEST(PaneLayout, APictureKeepsTheShapeOfThePreviewUnderItsCaptionAndOffItsLastRow) {
    struct Case {
        PaneBox place, expected;
    };
    const Case cases[] = {
        {{1, 82, 49, 20}, {2, 82, 49, 14}},   // as wide as the place: 49 x 24 / 80 rows
        {{1, 82, 80, 12}, {2, 82, 33, 10}},   // as tall as it: 10 rows under the caption, one free
        {{27, 1, 40, 14}, {28, 1, 40, 12}},
        {{1, 1, 1, 3}, {2, 1, 1, 1}},
        {{1, 1, 10, 2}, {}},                  // no row for a picture
    };
    for (const Case& c : cases) {
        const PaneBox cells = pictureCells(c.place);
        EXPECT_EQ(cells, c.expected) << c.place.columns << " x " << c.place.rows;
        if (cells.rows > 0) {
            EXPECT_LT(cells.row + cells.rows, c.place.row + c.place.rows);
        }
    }
}

const std::string kCaptionAt82 = "\x1b[1;82H";

// A --preview run over a terminal of the test's own, at its catalogue, with
// a cache folder of the test's and no POV-Ray on the PATH (a background
// render fails at once).
class PaneRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.path() / "bin");
        std::filesystem::create_directories(folder.path() / "DEF");
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (folder.path() / "bin").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        ::unsetenv("COLORTERM");
        std::string catalogue = "4\r\n";
        for (int i = 1; i <= 4; ++i) {
            catalogue += "Object " + std::to_string(i) + "\r\nOBJ" + std::to_string(i) + ".DEF\r\n";
            test::writeBytes(folder.path() / "DEF" / ("OBJ" + std::to_string(i) + ".DEF"),
                             "sphere { 0, " + std::to_string(i) + " }\r\n");
        }
        test::writeBytes(folder.path() / "INSERT.TXT", catalogue);
        test::writeBytes(folder.path() / "NEWPOV.POV", "HEADER\r\n");
        test::writeBytes(folder.path() / "ENDPOV.POV", "FOOTER\r\n");
    }
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("XDG_CACHE_HOME");
    }

    void startAt(int rows, int columns) {
        terminal.shownSize = TerminalSize{rows, columns};
        terminal.endsAfterLastInput = true;
        program.emplace(folder.string(), terminal, TerminalFamily::Xterm);
        program->previewMode = true;
        program->console.start();
        initScreen(*program);
        seedWorkingFile(*program);
        showPagedCatalogue(*program);
    }

    // Keys at the given times after now; the loop ends with the input.
    void press(const std::vector<std::pair<std::string, std::int64_t>>& keys) {
        const std::int64_t start = terminal.now;
        for (const auto& [bytes, at] : keys) terminal.type(bytes, start + at);
        try {
            runHighlightLoop(*program);
        } catch (const ProgramEnd&) {
        }
        program->console.flush();
    }

    // A picture of one colour kept in the cache for object `index`'s F2.
    void cacheObject(int index, Rgb colour) const {
        const std::string snippet = test::readBytes(folder.path() / "DEF" / ("OBJ" + std::to_string(index) + ".DEF"));
        const std::string scene = objectScene("HEADER\r\n", snippet).framed.text;
        const RenderSettings settings;
        const PreviewCache cache(folder.path() / "cache" / "halvorin", settings.shownWidth, settings.shownHeight);
        Image picture{settings.shownWidth, settings.shownHeight,
                      std::vector<Rgb>(static_cast<std::size_t>(settings.shownWidth * settings.shownHeight), colour)};
        cache.store(PreviewCache::keyFor(scene, renderIdentity(settings.describe(), std::getenv("PATH"))), picture);
    }

    test::TempFolder folder;
    FakeTerminal terminal;
    std::optional<Program> program;
    std::string savedPath;
};

TEST_F(PaneRun, ARestedHighlightIsShownAndTheObjectsPassedOverOrWithAKeyWaitingAreNot) {
    startAt(40, 130);
    // Object 2 gets a key after 50 ms, object 3 one at the very moment its
    // rest ends (the key goes first), object 4 is rested on.
    press({{"\x1b[B", 0}, {"\x1b[B", 50}, {"\x1b[B", 150}, {"\x1b", 1000}});
    const std::string& out = terminal.output;
    EXPECT_EQ(out.find("Object 2:"), std::string::npos);
    EXPECT_EQ(out.find("Object 3:"), std::string::npos);
    EXPECT_NE(out.find(kCaptionAt82 + "\x1b[0;97;44mObject 4: "), std::string::npos);
    EXPECT_NE(out.find("The scene so far: 0 objects in the scene"), std::string::npos);
}

TEST_F(PaneRun, ACachedPictureIsDrawnInHalfBlocksBesideTheCellsWhichStayAsTheyWere) {
    cacheObject(2, {255, 0, 0});
    startAt(40, 130);
    const std::size_t before = terminal.output.size();
    press({{"\x1b[B", 0}, {"\x1b", 1000}});
    const std::string out = terminal.output.substr(before);
    const std::size_t caption = out.find(kCaptionAt82 + "\x1b[0;97;44mObject 2: from the cache");
    ASSERT_NE(caption, std::string::npos);
    // Red over red, from row 2 of column 82 on.
    const std::size_t picture = out.find("\x1b[2;82H", caption);
    ASSERT_NE(picture, std::string::npos);
    EXPECT_NE(out.find("\x1b[38;5;196;48;5;196m\u2580", picture), std::string::npos);
    // The 80x25 cells drawn are those of the same keys on an 80x25 terminal.
    const TextScreen wide = program->console.screen();
    FakeTerminal narrowTerminal;
    std::swap(terminal, narrowTerminal);
    startAt(25, 80);
    press({{"\x1b[B", 0}, {"\x1b", 1000}});
    for (int r = 1; r <= TextScreen::kRows; ++r) {
        for (int c = 1; c <= TextScreen::kColumns; ++c) {
            EXPECT_EQ(program->console.screen().cell(r, c), wide.cell(r, c)) << r << "," << c;
        }
    }
    EXPECT_EQ(terminal.output.find("\x1b[1;82H"), std::string::npos) << "a pane with no room";
}

// The test's terminal, whose size changes at the times given (a resize
// the console hears of), as a user drags the window's edge.
class ResizedTerminal final : public TerminalPort {
public:
    explicit ResizedTerminal(FakeTerminal& inner) : inner_(inner) {}
    void resizeAt(std::int64_t at, TerminalSize size) { changes_.push_back({at, size}); }

    bool inputIsTerminal() const override { return inner_.inputIsTerminal(); }
    bool outputIsTerminal() const override { return inner_.outputIsTerminal(); }
    std::optional<TerminalSize> size() const override {
        std::optional<TerminalSize> now = inner_.size();
        for (const auto& [at, size] : changes_) {
            if (at <= inner_.now) now = size;
        }
        return now;
    }
    void enterRaw() override { inner_.enterRaw(); }
    void leaveRaw() override { inner_.leaveRaw(); }
    bool resumeRaw() override { return inner_.resumeRaw(); }
    void setRestoreSequence(std::string_view bytes) override { inner_.setRestoreSequence(bytes); }
    std::string readAvailable() override { return inner_.readAvailable(); }
    bool inputEnded() const override { return inner_.inputEnded(); }
    std::optional<std::uint8_t> readByte() override { return inner_.readByte(); }
    bool waitForInputOr(int other, int timeoutMs) override {
        for (const auto& [at, size] : changes_) {
            if (at > inner_.now && (timeoutMs < 0 || at - inner_.now < timeoutMs)) {
                timeoutMs = static_cast<int>(at - inner_.now);
            }
        }
        return inner_.waitForInputOr(other, timeoutMs);
    }
    bool takeResize() override {
        bool resized = false;
        for (auto& [at, size] : changes_) {
            if (at <= inner_.now && at > heard_) {
                resized = true;
                heard_ = at;
            }
        }
        return resized;
    }
    bool takeContinue() override { return inner_.takeContinue(); }
    void write(std::string_view bytes) override { inner_.write(bytes); }
    void writeError(std::string_view bytes) override { inner_.writeError(bytes); }
    std::int64_t nowMs() const override { return inner_.nowMs(); }
    void sleepMs(int ms) override { inner_.sleepMs(ms); }

private:
    FakeTerminal& inner_;
    std::vector<std::pair<std::int64_t, TerminalSize>> changes_;
    std::int64_t heard_ = 0;
};

TEST_F(PaneRun, AResizeThatTakesTheRoomAwayTakesThePaneAwayAndOneThatGivesItAddsItBack) {
    ResizedTerminal resized(terminal);
    terminal.shownSize = TerminalSize{25, 80};
    program.emplace(folder.string(), resized, TerminalFamily::Xterm);
    program->previewMode = true;
    program->console.start();
    initScreen(*program);
    seedWorkingFile(*program);
    showPagedCatalogue(*program);
    const std::int64_t t0 = terminal.now;
    resized.resizeAt(t0 + 1000, {40, 130});
    resized.resizeAt(t0 + 2000, {30, 100});
    resized.resizeAt(t0 + 3000, {25, 120});
    // Each key comes after the pane had its time to be drawn, or not.
    const auto mark = [&](std::int64_t at) { terminal.type("\x1b[B", t0 + at); };
    mark(900);
    mark(1900);
    mark(2900);
    terminal.type("\x1b", t0 + 3900);
    try {
        runHighlightLoop(*program);
    } catch (const ProgramEnd&) {
    }
    program->console.flush();
    const std::string& out = terminal.output;
    const auto between = [&](std::string_view from, std::string_view to) {
        const std::size_t a = out.find(from);
        const std::size_t b = out.find(to, a == std::string::npos ? 0 : a);
        return a == std::string::npos ? std::string() : out.substr(a, b == std::string::npos ? std::string::npos : b - a);
    };
    // 80x25 until the first resize: no pane.
    EXPECT_EQ(out.find("Object 1:"), std::string::npos) << "a pane with no room";
    // 130x40: the pane right of the screen, object 2 in it.
    const std::string wide = between("Object 2:", "Object 3:");
    EXPECT_NE(wide.find("Object 2:"), std::string::npos) << "no pane once there was room";
    EXPECT_NE(out.find(kCaptionAt82 + "\x1b[0;97;44mObject 2:"), std::string::npos);
    // 100x30: blanked by the repaint (right of column 80, below row 25),
    // and object 3 never shown.
    EXPECT_EQ(out.find("Object 3:"), std::string::npos) << "the pane is drawn with no room for it";
    // 120x25: beside again, 39 columns wide.
    const std::size_t back = out.find(kCaptionAt82 + "\x1b[0;97;44mObject 4:");
    ASSERT_NE(back, std::string::npos) << "the pane did not come back";
    EXPECT_EQ(out.find("\x1b[0m", back), back + kCaptionAt82.size() + 10 + 39 * 1) << "the caption is not 39 columns";
    // Escape takes the pane away with the catalogue.
    EXPECT_NE(out.find("\x1b[0m\x1b[1;82H" + std::string(39, ' '), back), std::string::npos);
}

}  // namespace
}  // namespace halvorin
