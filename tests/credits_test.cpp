// The credits screen's fixed texts: block sizes, the characters they may
// use, the banner's indent and the notices' lengths.
#include "app/credits.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace halvorin
