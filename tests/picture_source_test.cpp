// The one source of preview pictures: the cache at the picture's size
// first, then the installed previews (drawn larger where the size is
// larger), and nothing for a scene whose picture depends on files. That a
// render stores what it makes the end-to-end tests show (a second F2 comes
// from the cache).
#include "preview/installed_previews.hpp"
#include "preview/picture_source.hpp"
#include "preview/preview_cache.hpp"
#include "preview/scene_files.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVersion = "3.7.0.10.unofficial";
constexpr const char* kScene = "sphere { 0, 1 }\r\n";

class PictureSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "installed");
        fs::create_directories(dir_.path() / "bin");
        fs::create_directories(dir_.path() / "work");
        test::writeBytes(dir_.path() / "installed" / std::string(kPovrayVersionFile), std::string(kVersion) + "\n");
        // A stand-in that carries the version, as POV-Ray's executable does;
        // it renders nothing.
        test::writeBytes(dir_.path() / "bin" / "povray", std::string("#!/bin/sh\n# POV-Ray ") + kVersion + "\nexit 1\n");
        fs::permissions(dir_.path() / "bin" / "povray", fs::perms::owner_all);
        installScene(kScene, shade(90));
    }

    static Image shade(std::uint8_t grey, int width = 80, int height = 48) {
        return Image{width, height, std::vector<Rgb>(static_cast<std::size_t>(width * height), Rgb{grey, grey, grey})};
    }
    void installScene(const std::string& scene, const Image& picture) const {
        ASSERT_TRUE(writeInstalledPreview(dir_.path() / "installed",
                                          installedPreviewKey(scene, kInstalledSettings.describe(), kVersion), picture));
    }
    PictureStores stores() const {
        PictureStores s;
        s.cache = dir_.path() / "cache";
        s.installed = dir_.path() / "installed";
        s.path = (dir_.path() / "bin").string();
        return s;
    }
    PictureSource source(const std::string& scene, RenderSettings settings = kInstalledSettings) const {
        return PictureSource(stores(), {scene, (dir_.path() / "work").string(), settings});
    }

    test::TempFolder dir_;
};

TEST_F(PictureSourceTest, TheInstalledPreviewUntilTheCacheHasOne) {
    const PictureSource cells = source(kScene);
    ASSERT_TRUE(cells.keeps());
    auto found = cells.find();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->from, FoundPicture::From::Installed);
    EXPECT_FALSE(found->scaled);
    EXPECT_EQ(found->picture.pixels, shade(90).pixels);
    EXPECT_FALSE(cells.cached());
    // Once the cache has the picture of this scene at this size, it wins.
    PreviewCache(stores().cache, 80, 48).store(cells.key(), shade(20));
    EXPECT_TRUE(cells.cached());
    found = cells.find();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->from, FoundPicture::From::Cache);
    EXPECT_EQ(found->picture.pixels, shade(20).pixels);
}

TEST_F(PictureSourceTest, AtALargerSizeTheInstalledPreviewIsDrawnLarger) {
    const PictureSource pixels = source(kScene, RenderSettings{720, 480, 1});
    const auto found = pixels.find();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->from, FoundPicture::From::Installed);
    EXPECT_TRUE(found->scaled) << "a render at this size is sharper";
    EXPECT_EQ(found->picture.width, 720);
    EXPECT_EQ(found->picture.height, 480);
    EXPECT_EQ(found->picture.pixels, shade(90, 720, 480).pixels);
    // The cache of the cells' size does not answer for this one.
    PreviewCache(stores().cache, 80, 48).store(source(kScene).key(), shade(20));
    EXPECT_EQ(pixels.find()->from, FoundPicture::From::Installed);
}

TEST_F(PictureSourceTest, NothingKeptForASceneThatReadsFiles) {
    test::writeBytes(dir_.path() / "work" / "mine.inc", "#declare M = 1;\r\n");
    const std::string scene = "#include \"mine.inc\"\r\n";
    installScene(scene, shade(40));
    const PictureSource reading = source(scene);
    EXPECT_FALSE(reading.keeps());
    EXPECT_FALSE(reading.find()) << "neither the cache nor an installed preview";
    EXPECT_FALSE(reading.storable());
}

TEST_F(PictureSourceTest, ASceneOverTheBoundIsRefusedUnrendered) {
    const PictureSource huge = source(std::string(kPreviewSceneLimit + 1, ' '));
    EXPECT_EQ(huge.refusal(), "The scene is larger than 16 MB, too large to preview");
    EXPECT_FALSE(huge.find());
}

}  // namespace
}  // namespace halvorin
