// The shipped library's previews rendered at build time: one for every
// object of every page, found under the key the run looks it up by with the
// POV-Ray on the PATH; a first F2 on a shipped object in a fresh folder with
// an empty cache shows it and starts no POV-Ray; an edited snippet, or a
// POV-Ray of another version, is rendered as before. A stand-in povray tells
// its starts through a socket and carries the version as POV-Ray's own
// executable does, then runs the real one.
#include "app/preview_pixels.hpp"
#include "preview/shipped_previews.hpp"
#include "preview/installed_previews.hpp"
#include "preview/preview_cache.hpp"

#include "support/preview_fixture.hpp"
#include "support/halvorin_run.hpp"
#include "support/start_recorder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kLibrary = fs::path(HALVORIN_SOURCE_DIR) / "library";
const fs::path kPreviews = fs::path(HALVORIN_BINARY_DIR) / "share" / std::string(kInstalledPreviewsFolder);
constexpr const char* kFooter = "Press Escape to save and exit";

std::string builtVersion() { return InstalledPreviews(kPreviews, 80, 48).version(); }

// The snippet names of a catalogue file of the library, in order.
std::vector<std::string> snippetsOf(const std::string& catalogue) {
    std::ifstream in(kLibrary / catalogue, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::string> names;
    for (std::size_t i = 2; i < lines.size(); i += 2) names.push_back(lines[i]);
    return names;
}

TEST(ShippedPreviews, EveryObjectOfEveryPageHasItsPreviewUnderThePovrayOnThePath) {
    const std::string version = builtVersion();
    ASSERT_FALSE(version.empty()) << "the build rendered no previews into " << kPreviews;
    std::set<std::string> named;
    const std::vector<std::string> pages = snippetsOf("PAGES.TXT");
    ASSERT_FALSE(pages.empty());
    for (const std::string& page : pages) {
        for (const std::string& name : snippetsOf(page)) named.insert(name);
    }
    for (const std::string& name : snippetsOf("INSERT.TXT")) named.insert(name);

    const ShippedScenes shipped = shippedScenes(kLibrary.string(), version);
    EXPECT_TRUE(shipped.passedOver.empty()) << shipped.passedOver.front();
    std::set<std::string> rendered;
    const InstalledPreviews installed(kPreviews, 80, 48);
    const RenderSettings halfBlocks = PreviewPixels{}.settings();
    for (const ShippedScene& one : shipped.scenes) {
        rendered.insert(one.snippet);
        const auto picture = installed.load(one.scene, halfBlocks.describe(), "/usr/bin:/bin");
        ASSERT_TRUE(picture.has_value()) << "no preview of DEF\\" << one.snippet;
        // A picture of something: not one colour all over.
        bool varied = false;
        for (const Rgb& p : picture->pixels) varied = varied || !(p == picture->pixels.front());
        EXPECT_TRUE(varied) << "DEF\\" << one.snippet;
    }
    EXPECT_EQ(rendered, named);
}

class ShippedRun : public PreviewFixture {
protected:
    void SetUp() override {
        ASSERT_FALSE(builtVersion().empty()) << "the build rendered no previews";
        folder_.copyLibrary();
        fs::create_directories(folder_.path() / "cache");
        fs::create_directories(folder_.path() / "tmp");
    }

    // The stand-in: tells its start, carries `version` as a word of its
    // own, then runs the real POV-Ray.
    void setPovray(const std::string& version) const {
        folder_.write("bin/povray", "#!/bin/sh\n# POV-Ray " + version + "\n" + starts_->sendCommand("start $$") +
                                        "\nexec /usr/bin/povray \"$@\"\n");
        fs::permissions(folder_.path() / "bin/povray", fs::perms::owner_all);
    }

    void start(const std::vector<std::pair<std::string, std::string>>& more = {}) {
        RunOptions options;
        options.arguments = {"--preview"};
        options.prefix = {"/usr/bin/env", "PATH=" + (folder_.path() / "bin").string() + ":/usr/bin:/bin"};
        options.env = more;
        PreviewFixture::start(options);
        session_->waitForText(kFooter);
    }

    // F2 and row 25 once it holds `text`; then a key and the catalogue back.
    std::string preview(const std::string& text) {
        session_->sendKeys({"F2"});
        const Screen shown = waitForRow25Holding(*session_, text);
        session_->sendText(" ");
        session_->waitFor("the catalogue again", [](const Screen& s) { return s.row(25).starts_with(kFooter); });
        return shown.row(25);
    }

    bool cacheHoldsAPicture() const {
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path() / "cache")) {
            if (entry.path().extension() == kPreviewEntrySuffix) return true;
        }
        return false;
    }

    std::size_t povrayStarts() const {
        std::size_t n = 0;
        for (const std::string& line : starts_->lines()) n += line.starts_with("start ");
        return n;
    }

    std::unique_ptr<StartRecorder> starts_ = std::make_unique<StartRecorder>(folder_.path() / "starts");
};

TEST_F(ShippedRun, AFirstF2OnShippedObjectsStartsNoPovrayAndAnEditedOneIsRendered) {
    setPovray(builtVersion());
    start();
    // The first object of the first page, one further on, and one of a page
    // turned to.
    const std::string first = preview("installed preview");
    EXPECT_NE(first.find("(DEF\\" + snippetsOf("INSERT.TXT").front() + ")"), std::string::npos) << first;
    session_->sendKeys({"Down", "Down"});
    preview("installed preview");
    session_->sendKeys({"NPage"});
    session_->waitFor("the second page", [](const Screen& s) { return s.row(2).find("page 2 of") != std::string::npos; });
    preview("installed preview");
    EXPECT_EQ(povrayStarts(), 0u);
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path() / "cache")) {
        EXPECT_FALSE(entry.is_regular_file()) << entry.path() << ": an installed preview is not copied into the cache";
    }

    // The stand-in does start: a snippet changed in the working folder is
    // the program's to render.
    session_->sendKeys({"PPage"});
    session_->waitFor("the first page", [](const Screen& s) { return s.row(2).find("page 1 of") != std::string::npos; });
    const std::string name = snippetsOf("INSERT.TXT").front();
    std::ofstream(folder_.path() / "DEF" / name, std::ios::app) << "// edited\r\n";
    session_->sendKeys({"Up", "Up"});
    preview("rendered in");
    EXPECT_EQ(povrayStarts(), 1u);
}

// In a terminal of pixels the installed preview, made for half-block cells,
// is shown at once drawn larger, its caption saying that a sharper one is
// coming; without a key the picture rendered at the terminal's size (in the
// background, at nice 19) takes its place and the caption says so; the next
// F2 finds it in the cache. One POV-Ray in all, none in front.
TEST_F(ShippedRun, InPixelsAFirstF2ShowsTheInstalledPreviewThenTheSharpOneInItsPlace) {
    setPovray(builtVersion());
    start({{"HALVORIN_GRAPHICS", "sixel"}});
    session_->sendKeys({"F2"});
    const Screen installed = session_->waitFor("row 25 with the installed preview", [](const Screen& s) {
        return s.row(25).find("installed preview") != std::string::npos;
    }, kRenderTimeout);
    EXPECT_NE(installed.row(25).find("installed preview (0.0 s), sharper one coming"), std::string::npos)
        << installed.row(25);
    session_->waitFor("row 25 with the sharp picture", [](const Screen& s) {
        return s.row(25).find("rendered at full size in") != std::string::npos;
    }, kRenderTimeout);
    ASSERT_TRUE(cacheHoldsAPicture()) << "the sharp picture was not kept";
    session_->sendText(" ");
    session_->waitFor("the catalogue again", [](const Screen& s) { return s.row(25).starts_with(kFooter); });
    EXPECT_NE(preview("from the cache").find("from the cache"), std::string::npos);
    EXPECT_EQ(povrayStarts(), 1u) << "one render behind, none in front";
}

// A key before the sharp picture is made returns at once; the render goes
// on behind the catalogue, and F2 then finds it in the cache.
TEST_F(ShippedRun, InPixelsAKeyBeforeTheSharpPictureLeavesItRenderingBehindTheCatalogue) {
    setPovray(builtVersion());
    start({{"HALVORIN_GRAPHICS", "sixel"}});
    session_->sendKeys({"F2"});
    session_->waitFor("row 25 with the installed preview", [](const Screen& s) {
        return s.row(25).find("sharper one coming") != std::string::npos;
    }, kRenderTimeout);
    session_->sendText(" ");
    session_->waitFor("the catalogue again", [](const Screen& s) { return s.row(25).starts_with(kFooter); });
    const auto deadline = std::chrono::steady_clock::now() + kRenderTimeout;
    while (!cacheHoldsAPicture() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(cacheHoldsAPicture()) << "nothing was rendered behind the catalogue";
    EXPECT_NE(preview("from the cache").find("from the cache"), std::string::npos);
    EXPECT_EQ(povrayStarts(), 1u);
}

// In pixels the highlight that rests on an object has its F2 rendered at
// the terminal's size behind the catalogue, so F2 after the rest is sharp
// from the cache; the objects passed over quickly are not rendered.
TEST_F(ShippedRun, InPixelsTheRestedHighlightIsRenderedBehindTheCatalogue) {
    setPovray(builtVersion());
    start({{"HALVORIN_GRAPHICS", "sixel"}});
    session_->sendKeys({"Down", "Down", "Down"});
    const auto deadline = std::chrono::steady_clock::now() + kRenderTimeout;
    while (!cacheHoldsAPicture() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(cacheHoldsAPicture()) << "the rested highlight was not rendered";
    EXPECT_NE(preview("from the cache").find("from the cache"), std::string::npos);
    EXPECT_LE(povrayStarts(), 2u) << "the objects passed over were rendered";
}

// The installed previews are the build machine's POV-Ray's: under another
// version each object is rendered, and cached, as without them.
TEST_F(ShippedRun, APovrayOfAnotherVersionRendersTheShippedObjects) {
    setPovray("3.6.99.test");
    start();
    preview("rendered in");
    EXPECT_EQ(povrayStarts(), 1u);
    preview("from the cache");
    EXPECT_EQ(povrayStarts(), 1u);
}

}  // namespace
}  // namespace halvorin::e2e
