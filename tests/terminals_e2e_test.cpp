// Pictures in real terminals under Xvfb, read back by screenshot. kitty (its
// picture protocol, on Mesa's software GL), mlterm and xterm -ti vt340
// (sixel) draw the pictures of F2, F5 and --view in their own pixels, and
// the key that returns takes the picture away and leaves the catalogue
// pixel for pixel as it was; a wide window has the pane beside the screen
// in pixels. A plain xterm gets half-blocks, in 24-bit
// colour without being told by COLORTERM; urxvt gets them in 256 colours
// that libchafa mixes.
#include "support/checked_scene.hpp"
#include "support/halvorin_run.hpp"
#include "support/x_terminal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace halvorin::e2e {
namespace {

using namespace std::chrono_literals;

bool orange(const std::array<int, 3>& c) { return near(c, 255, 128, 0, 12); }
bool azure(const std::array<int, 3>& c) { return near(c, 0, 128, 255, 12); }

// The share of rows 1 to 24 in the checks' two colours, and the median
// and the 90th percentile of the number of changes between them along a
// pixel row.
struct Checks {
    double share = 0;
    int changes = 0;
    int mostChanges = 0;
};

// In the rectangle [left, right) x [top, bottom) of a screenshot.
Checks checksInside(const Pixels& shot, int left, int right, int top, int bottom) {
    if (shot.width < right || shot.height < bottom || right <= left || bottom <= top) return {};
    long inColour = 0;
    std::vector<int> changes;
    for (int y = top; y < bottom; ++y) {
        int n = 0;
        int last = 0;
        for (int x = left; x < right; ++x) {
            const auto c = shot.at(x, y);
            const int kind = orange(c) ? 1 : azure(c) ? 2 : 0;
            inColour += kind != 0;
            if (kind != 0 && last != 0 && kind != last) ++n;
            if (kind != 0) last = kind;
        }
        changes.push_back(n);
    }
    std::sort(changes.begin(), changes.end());
    return {static_cast<double>(inColour) / ((right - left) * (bottom - top)), changes[changes.size() / 2],
            changes[changes.size() * 9 / 10]};
}

// Over rows 1 to 24 of the window.
Checks checksIn(const TerminalRun& run, const Pixels& shot) {
    return checksInside(shot, 0, run.areaWidth(), 0, run.rowsHeight(24));
}

// The checks once they cover rows 1 to 24 of the window.
Checks untilChecksShown(TerminalRun& run) {
    return run.until("the checks in pixels", [&]() -> std::optional<Checks> {
        const Checks c = checksIn(run, run.shot());
        if (c.share > 0.9) return c;
        return std::nullopt;
    }, kRenderTimeout);
}

// The cells of rows 1 to 24 in which some pixel row changes colour: none in
// half-blocks or text on one background, many in a picture in pixels.
int cellsFinerThanHalfBlocks(const TerminalRun& run, const Pixels& shot) {
    const int cw = run.cellWidth();
    const int ch = run.cellHeight();
    if (shot.width < run.areaWidth() || shot.height < run.rowsHeight(24)) return 0;
    int cells = 0;
    for (int row = 0; row < 24; ++row) {
        for (int column = 0; column < run.areaWidth() / cw; ++column) {
            bool finer = false;
            for (int y = row * ch; y < row * ch + ch && !finer; ++y) {
                const auto first = shot.at(column * cw, y);
                for (int x = column * cw + 1; x < column * cw + cw && !finer; ++x) {
                    finer = !near(shot.at(x, y), first[0], first[1], first[2], 8);
                }
            }
            cells += finer;
        }
    }
    return cells;
}

struct PixelTerminal {
    const char* name;
    TerminalKind (*kind)();
    // Set for the run: what the program is told instead of asking.
    std::vector<std::string> told{};
};
void PrintTo(const PixelTerminal& terminal, std::ostream* out) { *out << terminal.name; }

class PixelTerminals : public ::testing::TestWithParam<PixelTerminal> {
protected:
    void SetUp() override {
        kind_ = GetParam().kind();
        options_.env = GetParam().told;
        if (const auto missing = TerminalRun::missingTool(kind_)) GTEST_SKIP() << *missing;
    }
    TerminalKind kind_;
    TerminalOptions options_;
};

// --view draws the scene in the terminal's pixels: the checks in their own
// colours over rows 1 to 24, a change of colour every few pixels along a
// row, far more than once a cell.
TEST_P(PixelTerminals, ViewDrawsTheSceneInPixels) {
    WorkFolder folder;
    folder.write("checks.pov", kCheckedHeader);
    TerminalRun run(folder, kind_, {"--view", "checks.pov"}, options_);
    const Checks shown = untilChecksShown(run);
    EXPECT_GT(shown.changes, 3 * 80 / 2) << "colour changes every few pixels, not once a cell";
}

// F2 shows the snippet on its stage in pixels, with detail inside the cells
// over rows 1 to 24; a key takes the picture away and the catalogue is
// back, every pixel of rows 1 to 24 as it was before F2.
TEST_P(PixelTerminals, F2DrawsThePictureAndAKeyBringsTheCatalogueBack) {
    WorkFolder folder;
    checkedFolder(folder);
    TerminalRun run(folder, kind_, {"--preview"}, options_);
    const Pixels catalogue = run.reachCatalogue(kNothing);
    EXPECT_LT(cellsFinerThanHalfBlocks(run, catalogue), 200) << "the catalogue is text";

    run.key("F2");
    const int area = run.areaWidth() * run.rowsHeight(24);
    const int finer = run.until("the stage in pixels", [&]() -> std::optional<int> {
        const Pixels now = run.shot();
        if (sameRows(now, catalogue, run.rowsHeight(24))) return std::nullopt;
        long changed = 0;
        for (int y = 0; y < run.rowsHeight(24); ++y) {
            for (int x = 0; x < run.areaWidth(); ++x) changed += now.at(x, y) != catalogue.at(x, y);
        }
        const int cells = cellsFinerThanHalfBlocks(run, now);
        if (changed > area * 8 / 10 && cells > 150) return cells;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_GT(finer, 150) << "pixel detail inside the cells";

    run.key("space");
    run.until("the catalogue as it was", [&]() -> std::optional<bool> {
        if (sameRows(run.shot(), catalogue, run.rowsHeight(24))) return true;
        return std::nullopt;
    }, 30s);
    // Still so once the terminal has drawn everything the return sent.
    EXPECT_TRUE(sameRows(run.settled(), catalogue, run.rowsHeight(24)));
}

// F5 shows the scene so far, the checks, in the terminal's own pixels;
// a key brings the catalogue back exactly, every pixel of the picture gone.
TEST_P(PixelTerminals, F5DrawsTheSceneInPixelsAndAKeyBringsTheCatalogueBack) {
    WorkFolder folder;
    checkedFolder(folder);
    TerminalRun run(folder, kind_, {"--preview"}, options_);
    const Pixels catalogue = run.reachCatalogue(kNothing);
    EXPECT_LT(checksIn(run, catalogue).share, 0.01);

    run.key("F5");
    const Checks shown = untilChecksShown(run);
    EXPECT_GT(shown.changes, 3 * 80 / 2) << "colour changes every few pixels, not once a cell";

    run.key("space");
    run.until("the catalogue as it was", [&]() -> std::optional<bool> {
        if (sameRows(run.shot(), catalogue, run.rowsHeight(24))) return true;
        return std::nullopt;
    }, 30s);
    EXPECT_EQ(checksIn(run, run.settled()).share, 0.0);
}

// A window of 130 columns has room for the pane beside the 80 x 25 screen:
// after an insert the scene so far, the checks, comes there in the
// terminal's pixels (in half-blocks they would be grey), while the screen's
// own 80 columns show none of it.
TEST_P(PixelTerminals, AWideWindowShowsThePaneBesideTheScreenInPixels) {
    WorkFolder folder;
    checkedFolder(folder);
    TerminalOptions wide = options_;
    wide.columns = 130;
    TerminalRun run(folder, kind_, {"--preview"}, wide);
    run.reachCatalogue(kNothing);
    const int screenRight = 80 * run.cellWidth();
    const int paneLeft = 81 * run.cellWidth();
    const Checks pane = run.until("the scene so far in the pane", [&]() -> std::optional<Checks> {
        const Checks c = checksInside(run.shot(), paneLeft, run.areaWidth(), 0, run.rowsHeight(25));
        if (c.share > 0.15) return c;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_GT(pane.mostChanges, 40) << "checks a few pixels wide, in the terminal's pixels";
    const Pixels shown = run.settled();
    EXPECT_EQ(checksInside(shown, 0, screenRight, 0, run.rowsHeight(25)).share, 0.0) << "the screen is untouched";
    EXPECT_GT(checksInside(shown, paneLeft, run.areaWidth(), 0, run.rowsHeight(25)).share, 0.15);
}

INSTANTIATE_TEST_SUITE_P(RealTerminals, PixelTerminals,
                         // kitty on software GL answers the start's two rounds of
                         // questions slowest: on a loaded machine after the
                         // program's short wait, which then draws half-blocks.
                         // So it is told the protocol; the questions and its
                         // answer are the console's tests.
                         ::testing::Values(PixelTerminal{"kitty", kitty, {"HALVORIN_GRAPHICS=kitty"}},
                                           PixelTerminal{"mlterm", mlterm},
                                           PixelTerminal{"xterm_vt340", [] { return xterm(true); }}),
                         [](const ::testing::TestParamInfo<PixelTerminal>& param) { return param.param.name; });

// A plain xterm answers without sixel: the same F5 is half-block cells,
// each half cell of one colour, the checks mixed to grey; the return
// restores the catalogue exactly.
TEST(CellTerminals, PlainXtermGetsHalfBlocks) {
    const TerminalKind kind = xterm(false);
    if (const auto missing = TerminalRun::missingTool(kind)) GTEST_SKIP() << *missing;
    WorkFolder folder;
    checkedFolder(folder);
    TerminalRun run(folder, kind, {"--preview"});
    const Pixels catalogue = run.reachCatalogue(kNothing);
    run.key("F5");
    const Pixels shot = run.until("the picture in grey half-blocks", [&]() -> std::optional<Pixels> {
        const Pixels now = run.shot();
        if (now.height < run.rowsHeight(24)) return std::nullopt;
        long grey = 0;
        for (int y = 0; y < run.rowsHeight(24); ++y) {
            for (int x = 0; x < run.areaWidth(); ++x) grey += near(now.at(x, y), 128, 128, 128, 40);
        }
        if (grey > run.areaWidth() * run.rowsHeight(24) * 9 / 10) return now;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_LT(checksIn(run, shot).share, 0.01) << "no check is shown in its own colours";
    EXPECT_EQ(cellsFinerThanHalfBlocks(run, shot), 0) << "each half cell is one colour";
    run.key("space");
    run.until("the catalogue as it was", [&]() -> std::optional<bool> {
        if (sameRows(run.shot(), catalogue, run.rowsHeight(24))) return true;
        return std::nullopt;
    }, 30s);
}

// ---- colours in half-blocks ------------------------------------------------

// A flat colour far from every colour of the 256-colour palette: sRGB (115,
// 155, 195) lies 20 from the cube's nearest levels in each channel and far
// from every grey. The scene gives it in POV-Ray's linear light, which
// POV-Ray writes out for sRGB.
constexpr std::array<int, 3> kFlat{115, 155, 195};
constexpr const char* kFlatScene =
    "#version 3.7;\r\n"
    "global_settings { assumed_gamma 1.0 }\r\n"
    "camera { orthographic location <0, 0, -10> look_at <0, 0, 0> right x * 480 up y * 312 }\r\n"
    "plane { z, 1.5 pigment { rgb <0.17121, 0.32777, 0.54574> }\r\n"
    "  finish { emission 1 ambient 0 diffuse 0 } }\r\n";

// Colours 16 to 255 of xterm's palette, which urxvt shares: the 6 x 6 x 6
// cube and 24 greys.
bool inPalette(const std::array<int, 3>& c) {
    constexpr std::array<int, 6> kLevels{0, 95, 135, 175, 215, 255};
    const auto level = [&](int v) { return std::find(kLevels.begin(), kLevels.end(), v) != kLevels.end(); };
    if (level(c[0]) && level(c[1]) && level(c[2])) return true;
    return c[0] == c[1] && c[1] == c[2] && c[0] >= 8 && c[0] <= 238 && (c[0] - 8) % 10 == 0;
}

// What rows 1 to 24 of a picture of the flat scene show.
struct Colours {
    double exact = 0;      // share of pixels within 3 of the flat colour
    double inPalette = 0;  // share of pixels in the 256 colours
    std::array<double, 3> mean{};
    int distinct = 0;      // distinct colours (counted up to 64)
};

Colours coloursIn(const TerminalRun& run, const Pixels& shot) {
    Colours out;
    const int width = run.areaWidth();
    const int height = run.rowsHeight(24);
    if (shot.width < width || shot.height < height) return out;
    std::vector<std::array<int, 3>> seen;
    long exact = 0;
    long palette = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto c = shot.at(x, y);
            exact += near(c, kFlat[0], kFlat[1], kFlat[2], 3);
            palette += inPalette(c);
            for (int i = 0; i < 3; ++i) out.mean[static_cast<std::size_t>(i)] += c[static_cast<std::size_t>(i)];
            if (seen.size() < 64 && std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        }
    }
    const double n = static_cast<double>(width) * height;
    out.exact = static_cast<double>(exact) / n;
    out.inPalette = static_cast<double>(palette) / n;
    for (double& m : out.mean) m /= n;
    out.distinct = static_cast<int>(seen.size());
    return out;
}

// --view of the flat scene in a terminal of cells: what rows 1 to 24 show
// once the picture is there, its colour on average within 12 of the flat
// one, and stays.
Colours flatSceneIn(const TerminalRun& run) {
    run.until("the flat picture", [&]() -> std::optional<bool> {
        const Colours c = coloursIn(run, run.shot());
        for (std::size_t i = 0; i < 3; ++i) {
            if (std::abs(c.mean[i] - kFlat[i]) > 12) return std::nullopt;
        }
        return true;
    }, kRenderTimeout);
    return coloursIn(run, run.settled());
}

// A plain xterm, with no COLORTERM, answers that it keeps a 24-bit colour:
// the half-block picture is in exactly the scene's colour.
TEST(CellTerminals, PlainXtermWithoutColortermGets24BitColour) {
    const TerminalKind kind = xterm(false);
    if (const auto missing = TerminalRun::missingTool(kind)) GTEST_SKIP() << *missing;
    WorkFolder folder;
    folder.write("flat.pov", kFlatScene);
    TerminalRun run(folder, kind, {"--view", "flat.pov"});
    const Colours shown = flatSceneIn(run);
    EXPECT_GT(shown.exact, 0.99) << "mean " << shown.mean[0] << ", " << shown.mean[1] << ", " << shown.mean[2];
}

// urxvt answers no colour question: the picture is in the 256 colours, and
// libchafa's error diffusion mixes them so that on average the colour is
// the scene's, where the nearest colour of the cube alone is 20 off.
TEST(CellTerminals, UrxvtGets256ColoursMixedToTheSceneColour) {
    const TerminalKind kind = urxvt();
    if (const auto missing = TerminalRun::missingTool(kind)) GTEST_SKIP() << *missing;
    WorkFolder folder;
    folder.write("flat.pov", kFlatScene);
    TerminalRun run(folder, kind, {"--view", "flat.pov"});
    const Colours shown = flatSceneIn(run);
    EXPECT_GT(shown.inPalette, 0.99);
    EXPECT_LT(shown.exact, 0.01) << "no pixel in the scene's own colour";
    EXPECT_GE(shown.distinct, 2) << "palette colours mixed";
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(shown.mean[i], kFlat[i], 6) << "channel " << i;
}

}  // namespace
}  // namespace halvorin::e2e
