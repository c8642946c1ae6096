// Pictures in real terminals under Xvfb, read back by screenshot. kitty (its
// picture protocol, on Mesa's software GL), mlterm and xterm -ti vt340
// (sixel) draw the pictures of F2, F5 and --view in their own pixels, and
// the key that returns takes the picture away and leaves the catalogue
// pixel for pixel as it was. A plain xterm gets half-blocks.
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
// number of changes between them along a pixel row.
struct Checks {
    double share = 0;
    int changes = 0;
};

Checks checksIn(const TerminalRun& run, const Pixels& shot) {
    const int width = run.areaWidth();
    const int height = run.rowsHeight(24);
    if (shot.width < width || shot.height < height) return {};
    long inColour = 0;
    std::vector<int> changes;
    for (int y = 0; y < height; ++y) {
        int n = 0;
        int last = 0;
        for (int x = 0; x < width; ++x) {
            const auto c = shot.at(x, y);
            const int kind = orange(c) ? 1 : azure(c) ? 2 : 0;
            inColour += kind != 0;
            if (kind != 0 && last != 0 && kind != last) ++n;
            if (kind != 0) last = kind;
        }
        changes.push_back(n);
    }
    std::sort(changes.begin(), changes.end());
    return {static_cast<double>(inColour) / (width * height), changes[changes.size() / 2]};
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
    const Checks shown = run.until("the checks in pixels", [&]() -> std::optional<Checks> {
        const Checks c = checksIn(run, run.shot());
        if (c.share > 0.9) return c;
        return std::nullopt;
    }, kRenderTimeout);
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
    const Checks shown = run.until("the checks in pixels", [&]() -> std::optional<Checks> {
        const Checks c = checksIn(run, run.shot());
        if (c.share > 0.9) return c;
        return std::nullopt;
    }, kRenderTimeout);
    EXPECT_GT(shown.changes, 3 * 80 / 2) << "colour changes every few pixels, not once a cell";

    run.key("space");
    run.until("the catalogue as it was", [&]() -> std::optional<bool> {
        if (sameRows(run.shot(), catalogue, run.rowsHeight(24))) return true;
        return std::nullopt;
    }, 30s);
    EXPECT_EQ(checksIn(run, run.settled()).share, 0.0);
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

}  // namespace
}  // namespace halvorin::e2e
