// The credits screen's fixed texts: block sizes, the characters they may
// use, the banner's indent and the notices' lengths.
#include "app/credits.hpp"
#include "app/printable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace halvorin {
namespace {

void expectBlock(const std::array<std::string_view, 7>& block, std::size_t width, std::string_view allowed,
                 const char* name) {
    for (std::size_t r = 0; r < block.size(); ++r) {
        EXPECT_EQ(block[r].size(), width) << name << " row " << r + 1 << ": \"" << block[r] << "\"";
        const auto bad = block[r].find_first_not_of(allowed);
        EXPECT_EQ(bad, std::string_view::npos)
            << name << " row " << r + 1 << " has '" << block[r].substr(bad, 1) << "' in column " << bad + 1;
    }
    EXPECT_NE(block[6].find_first_not_of(' '), std::string_view::npos)
        << name << ": the last row holds a character, so the notices start right below the blocks";
}

TEST(CreditsTexts, LogoBlocksHaveTheirWidthsAndLineArtCharactersOnly) {
    expectBlock(kFirstLogoBlock, 55, " -/\\_|", "first block");
    expectBlock(kSecondLogoBlock, 37, " -/\\|", "second block");
}

TEST(CreditsTexts, BannerAndNoticesFitTheScreen) {
    EXPECT_EQ(kBanner.find_first_not_of(' '), 13u) << "\"" << kBanner << "\"";
    EXPECT_NE(kBanner.back(), ' ') << "\"" << kBanner << "\"";
    EXPECT_LE(kBanner.size(), 79u);
    for (const auto notice : kNotices) EXPECT_LE(notice.size(), 77u) << "\"" << notice << "\"";
    EXPECT_EQ(kNotices.back(), "use this program to with POV-Ray v3.0 beta 7a.");
}

// The first notice names the saved file; a path too long for the line is
// cut in the middle, its start and its file name kept.
TEST(CreditsTexts, TheFirstNoticeNamesTheSavedPath) {
    EXPECT_EQ(savedNotice("/home/ann/scenes/a.pov"), "Saved as /home/ann/scenes/a.pov; render it with POV-Ray:");
    const std::string fits = "/" + std::string(42, 'f');
    EXPECT_EQ(savedNotice(fits).size(), kLongestNotice);
    EXPECT_NE(savedNotice(fits).find(fits), std::string::npos) << "a path that fits is not cut";
    const std::string path = "/home/ann/" + std::string(150, 'd') + "/my-final-scene.pov";
    const std::string notice = savedNotice(path);
    EXPECT_EQ(notice.size(), kLongestNotice) << notice;
    EXPECT_TRUE(notice.starts_with("Saved as /home/ann/ddd")) << notice;
    EXPECT_TRUE(notice.ends_with("d/my-final-scene.pov; render it with POV-Ray:")) << notice;
    EXPECT_NE(notice.find("..."), std::string::npos) << notice;
    // A longer file name stays whole; the start gives way to it, down to
    // its first twelve characters; a name longer still keeps its end.
    const std::string deep = "/tmp/scenes/" + std::string(150, 'd');
    struct Case {
        std::string name;
        std::string ends;
    };
    const Case cases[] = {
        {"/long-name-scene-file.pov", "/tmp/scenes/ddd.../long-name-scene-file.pov; render it with POV-Ray:"},
        {"/" + std::string(23, 'n') + ".pov", "/tmp/scenes/.../" + std::string(23, 'n') + ".pov; render it with POV-Ray:"},
        {"/" + std::string(60, 'n') + ".pov", "/tmp/scenes/..." + std::string(24, 'n') + ".pov; render it with POV-Ray:"},
    };
    for (const Case& c : cases) {
        const std::string cutBack = savedNotice(deep + c.name);
        EXPECT_EQ(cutBack.size(), kLongestNotice) << cutBack;
        EXPECT_TRUE(cutBack.starts_with("Saved as /tmp/scenes/")) << cutBack;
        EXPECT_TRUE(cutBack.ends_with(c.ends)) << cutBack;
    }
}

// The second notice gives the command for the name as it was typed, as a
// shell takes it, and the picture POV-Ray writes when the line has room.
TEST(CreditsTexts, TheRenderNoticeGivesTheCommandForTheTypedName) {
    const std::pair<std::string, std::string> cases[] = {
        {"scene.pov", "    povray -D +Iscene.pov +W800 +H600  (it writes scene.png)"},
        {"sub/a.pov", "    povray -D +Isub/a.pov +W800 +H600  (it writes sub/a.png)"},
        {"SCENE", "    povray -D +ISCENE +W800 +H600  (it writes SCENE.png)"},
        {"v1.2/scene", "    povray -D +Iv1.2/scene +W800 +H600  (it writes v1.2/scene.png)"},
        {"my, scene.pov", "    povray -D '+Imy, scene.pov' +W800 +H600  (it writes my, scene.png)"},
        {"ann's $HOME.pov", "    povray -D '+Iann'\\''s $HOME.pov' +W800 +H600  (it writes ann's $HOME.png)"},
        {"/tmp/a.pov", "    povray -D +I/tmp/a.pov +W800 +H600  (it writes /tmp/a.png)"},
    };
    for (const auto& [typed, notice] : cases) {
        EXPECT_EQ(renderNotice(typed), notice) << typed;
        EXPECT_LE(renderNotice(typed).size(), kLongestNotice) << typed;
    }
    // Without room for the picture the command stands alone; a name too
    // long even for that is cut in the middle, its start and end kept.
    const std::string longer = "/home/ann/scenes/" + std::string(20, 'x') + "/final.pov";
    EXPECT_EQ(renderNotice(longer), "    povray -D +I" + longer + " +W800 +H600");
    const std::string longest = "/home/ann/" + std::string(100, 'd') + "/final.pov";
    const std::string cut = renderNotice(longest);
    EXPECT_EQ(cut.size(), kLongestNotice) << cut;
    EXPECT_TRUE(cut.starts_with("    povray -D +I/home/ann/ddd")) << cut;
    EXPECT_TRUE(cut.ends_with("ddd/final.pov +W800 +H600")) << cut;
    EXPECT_NE(cut.find("..."), std::string::npos) << cut;
}

TEST(CreditsTexts, AHostPathIsShownInTheCodePage) {
    EXPECT_EQ(screenPath("/tmp/plain"), "/tmp/plain");
    EXPECT_EQ(screenPath("/tmp/caf\xc3\xa9"), "/tmp/caf\x82") << "e acute is byte 0x82";
    EXPECT_EQ(screenPath("/tmp/a\x1b[2Jb"), "/tmp/a?[2Jb");
    EXPECT_EQ(screenPath("/tmp/\xe4\xb8\xad\xff"), "/tmp/??") << "a glyph the code page lacks, a stray byte";
}

}  // namespace
}  // namespace halvorin
