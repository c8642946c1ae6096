// The credits screen end to end: after a save, the banner, both logo blocks
// with their offset copies, the notices and the cursor, cell by cell.
#include "app/credits.hpp"
#include "support/halvorin_run.hpp"
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <array>
#include <string>

namespace halvorin::e2e {
namespace {

// The expected screen: a glyph and a PC colour per cell (colour -1 for a blank).
struct Expected {
    // Rows 1 to 25 and columns 1 to 80 index the arrays directly; row 0 and column 0 are spare.
    std::array<std::array<char, 81>, 26> glyph{};
    std::array<std::array<int, 81>, 26> colour{};

    // The {} initialisers leave NUL glyphs and colour 0, so blanks have to be filled in
    // explicitly.
    Expected() {
        for (auto& row : glyph) row.fill(' ');
        for (auto& row : colour) row.fill(-1);
    }
    // Nothing is clipped: the caller must keep row within 25 and the last character within column
    // 80. With skipBlanks a space leaves the cell below it as it was; without it the space erases
    // the glyph and sets the colour to -1.
    void put(int row, int column, std::string_view text, int pc, bool skipBlanks) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (skipBlanks && text[i] == ' ') continue;
            const auto r = static_cast<std::size_t>(row);
            const auto c = static_cast<std::size_t>(column) + i;
            glyph[r][c] = text[i];
            colour[r][c] = text[i] == ' ' ? -1 : pc;
        }
    }
};

Expected creditsScreen() {
    Expected e;
    e.put(1, 1, kBanner, 1, false);
    for (int k = 0; k < 7; ++k) e.put(3 + k, 10, kFirstLogoBlock[static_cast<std::size_t>(k)], 11, false);
    for (int k = 0; k < 7; ++k) e.put(11 + k, 20, kSecondLogoBlock[static_cast<std::size_t>(k)], 11, false);
    // The offset copies go one row down and two columns right, and must be put after the
    // originals: where both have a character, the copy's glyph and colour 5 win, while its blanks
    // let colour 11 show through. The first copy ends on row 10, just above the second block.
    for (int k = 0; k < 7; ++k) e.put(4 + k, 12, kFirstLogoBlock[static_cast<std::size_t>(k)], 5, true);
    for (int k = 0; k < 7; ++k) e.put(12 + k, 22, kSecondLogoBlock[static_cast<std::size_t>(k)], 5, true);
    for (int k = 0; k < 5; ++k) e.put(19 + k, 1, kNotices[static_cast<std::size_t>(k)], 4, false);
    return e;
}

// The credits after a save: the first notice names the saved file, the
// second the command that renders it under the name typed.
Expected creditsScreen(const std::string& savedPath, const std::string& typed) {
    Expected e = creditsScreen();
    e.put(19, 1, std::string(80, ' '), 4, false);
    e.put(19, 1, savedNotice(savedPath), 4, false);
    e.put(20, 1, std::string(80, ' '), 4, false);
    e.put(20, 1, renderNotice(typed), 4, false);
    return e;
}

TEST(Credits, TheFinalScreenAfterASave) {
    const WorkFolder folder;
    folder.templates();
    folder.catalogue({{"Object", "OBJ.DEF"}});
    const auto session = startHalvorin(folder);
    reachSavePrompt(*session);
    session->sendText("scene.pov");
    session->sendKeys({"Enter"});
    ASSERT_EQ(session->waitForExit(), 0);
    const Screen screen = session->capture();

    const Expected expected = creditsScreen((std::filesystem::canonical(folder.path()) / "scene.pov").string(), "scene.pov");
    int wrong = 0;
    for (int r = 1; r <= 25 && wrong < 10; ++r) {
        for (int c = 1; c <= 80 && wrong < 10; ++c) {
            const auto want = expected.glyph[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            const int pc = expected.colour[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            const Cell& cell = screen.at(r, c);
            const bool ok = cell.glyph == std::string(1, want) && (pc < 0 || pcForeground(cell) == pc);
            if (!ok) ++wrong;
            EXPECT_TRUE(ok) << "row " << r << " column " << c << ": want '" << want << "' in colour " << pc
                            << ", got '" << cell.glyph << "' in colour " << pcForeground(cell);
        }
    }
    if (wrong > 0) ADD_FAILURE() << screen.dump();
    EXPECT_EQ(screen.row(23).substr(0, 47), "use this program to with POV-Ray v3.0 beta 7a. ");
    EXPECT_EQ(screen.cursor, (CursorState{24, 1, true}));
    EXPECT_EQ(folder.read("scene.pov"), "HEADER\r\nFOOTER\r\n");
}

}  // namespace
}  // namespace halvorin::e2e
