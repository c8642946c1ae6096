// The installed previews: the version POV-Ray tells, the executable that
// carries it, and an entry shown only when it is whole, of the size asked
// for, and was rendered by the version of the POV-Ray on PATH.
#include "preview/installed_previews.hpp"
#include "preview/preview_cache.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::writeBytes;

TEST(InstalledPreviews, TheVersionIsTakenFromTheVersionLine) {
    struct Case {
        const char* output;
        const char* version;
    };
    // The version line need not come first. A dotted word such as ".unofficial" stays part of the
    // version, but a hyphen ends it, so "3.8.0-beta.2" gives "3.8.0", and a carriage return is
    // left out. With no such line the result is empty.
    const Case cases[] = {
        {"povray: cannot open the user configuration file /x/povray.conf\nPOV-Ray 3.7.0.10.unofficial\n\nThis is",
         "3.7.0.10.unofficial"},
        {"POV-Ray 3.8.0-beta.2\n", "3.8.0"},
        {"POV-Ray 3.6\r\n", "3.6"},
        {"the POV-Ray 3.7 team\n", ""},  // not a line of its own
        {"POV-Ray version\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(povrayVersionIn(c.output), c.version) << c.output;
}

TEST(InstalledPreviews, AnExecutableCarriesAVersionOnlyAsAWordOfItsOwn) {
    TempFolder folder;
    const fs::path file = folder.path() / "povray";
    struct Case {
        std::string bytes;
        bool carries;
    };
    // The literal is split because \x7f would take the E of ELF as another hex digit, and \0
    // before the 3 would read as octal \03. The array's size is used below because a plain C
    // string would end at the first NUL.
    static constexpr char kElf[] = "\x7f" "ELF\0\0" "3.7.0.10.unofficial\0more";
    const Case cases[] = {
        {std::string(kElf, sizeof kElf - 1), true},
        {"echo \"POV-Ray 3.7.0.10.unofficial\"\n", true},
        {"3.7.0.10.unofficial", true},
        {"3.7.0.10.unofficial.2", false},
        {"13.7.0.10.unofficial", false},
        {"3.7.0.10.unofficialx", false},
        {"3.7.0.10", false},
    };
    // The same path is rewritten for each case with differing answers, so the function has to look
    // at the bytes again on every call.
    for (const Case& c : cases) {
        writeBytes(file, c.bytes);
        EXPECT_EQ(fileCarriesVersion(file, "3.7.0.10.unofficial"), c.carries) << c.bytes;
    }
    EXPECT_FALSE(fileCarriesVersion(folder.path() / "missing", "3.7.0.10.unofficial"));
    EXPECT_FALSE(fileCarriesVersion(file, "")) << "an empty version is no version";
}

// SetUp builds a folder in which everything agrees: the version file, the executable and one
// entry. Each test then spoils one part and expects the lookup to come back empty.
class InstalledLookup : public ::testing::Test {
protected:
    static constexpr const char* kScene = "sphere { 0, 1 }\r\n";
    // Serves only as part of the key here; its sizes need not agree with the 2 by 1 picture.
    static constexpr const char* kSettings = "povray +W320 +H192 shown 80x48";

    void SetUp() override {
        fs::create_directories(previews());
        fs::create_directories(bin());
        writeBytes(previews() / std::string(kPovrayVersionFile), "3.7.0.10.unofficial\n");
        // The script prints nothing, so its version can be found only in its bytes.
        povray("#!/bin/sh\n# POV-Ray 3.7.0.10.unofficial\n");
        writeEntry(kScene, kSettings, "3.7.0.10.unofficial", picture_);
    }

    fs::path previews() const { return folder_.path() / "previews"; }
    fs::path bin() const { return folder_.path() / "bin"; }
    std::string path() const { return bin().string() + ":/nonexistent"; }

    void povray(const std::string& text) const {
        // A new file each time: a run looks each POV-Ray's executable over once.
        fs::remove(bin() / "povray");
        writeBytes(bin() / "povray", text);
        fs::permissions(bin() / "povray", fs::perms::owner_all);
    }
    // The file name is derived from scene, settings and version together, so a change to one of
    // them leads to another file.
    fs::path entry(const std::string& scene, const std::string& settings, const std::string& version) const {
        return previews() / (installedPreviewKey(scene, settings, version) +
                             std::string(kPreviewEntrySuffix));
    }
    void writeEntry(const std::string& scene, const std::string& settings, const std::string& version,
                    const Image& picture) const {
        writeBytes(entry(scene, settings, version), encodeCacheEntry(picture));
    }
    // Builds a new InstalledPreviews on each call, so a version file changed between two calls is
    // read afresh.
    std::optional<Image> load(const std::string& scene, const std::string& settings = kSettings) const {
        return InstalledPreviews(previews(), 2, 1).load(scene, settings, path().c_str());
    }

    TempFolder folder_;
    Image picture_{2, 1, {{10, 20, 30}, {40, 50, 60}}};
};

TEST_F(InstalledLookup, TheSceneRenderedByThePovrayOnThePathIsShown) {
    const auto shown = load(kScene);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->pixels, picture_.pixels);
    EXPECT_EQ(InstalledPreviews(previews(), 2, 1).version(), "3.7.0.10.unofficial");
}

TEST_F(InstalledLookup, AnotherSceneOrSettingsOrSizeFindNothing) {
    EXPECT_FALSE(load("sphere { 0, 2 }\r\n"));
    EXPECT_FALSE(load(kScene, "povray +W640 +H384 shown 160x96"));
    // The key is the same and its entry exists, but the picture in it is 2 by 1, not 4 by 2.
    EXPECT_FALSE(InstalledPreviews(previews(), 4, 2).load(kScene, kSettings, path().c_str()));
    EXPECT_FALSE(InstalledPreviews({}, 2, 1).load(kScene, kSettings, path().c_str()));
}

TEST_F(InstalledLookup, APovrayOfAnotherVersionOrNoneUsesNoneOfThem) {
    // The version file and the entry still say 3.7.0.10.unofficial, so only the executable can
    // cause the miss.
    povray("#!/bin/sh\n# POV-Ray 3.8.0\n");
    EXPECT_FALSE(load(kScene)) << "another version";
    fs::remove(bin() / "povray");
    EXPECT_FALSE(load(kScene)) << "no POV-Ray on the path";
}

TEST_F(InstalledLookup, ADamagedEntryOrVersionFileIsNotUsedAndNotTouched) {
    const fs::path file = entry(kScene, kSettings, "3.7.0.10.unofficial");
    std::string bytes = encodeCacheEntry(picture_);
    // Flips one bit and keeps the length, so the damage shows only in the contents.
    bytes[bytes.size() / 2] ^= 1;
    writeBytes(file, bytes);
    EXPECT_FALSE(load(kScene));
    EXPECT_TRUE(fs::exists(file)) << "the installed folder is read-only to the program";

    // A whole entry is put back first; otherwise the loads below would fail because of the damaged
    // one, whatever the version file held.
    writeEntry(kScene, kSettings, "3.7.0.10.unofficial", picture_);
    for (const char* version : {"", "not a version\n", "3.7 0\n"}) {
        writeBytes(previews() / std::string(kPovrayVersionFile), version);
        EXPECT_FALSE(load(kScene)) << version;
    }
    fs::remove(previews() / std::string(kPovrayVersionFile));
    EXPECT_FALSE(load(kScene)) << "no version file";
}

TEST_F(InstalledLookup, AnEntryIsReadOnlyAsARegularFileNeverThroughALink) {
    const fs::path file = entry(kScene, kSettings, "3.7.0.10.unofficial");
    // The link will lead to a whole, valid entry, so a miss can come only from the link itself.
    fs::rename(file, folder_.path() / "elsewhere");
    fs::create_symlink(folder_.path() / "elsewhere", file);
    EXPECT_FALSE(load(kScene));
    // Removes the link, not its target; mkfifo fails if the name is still taken.
    fs::remove(file);
    // Asserted because without the FIFO the next load would miss merely for want of a file. A
    // blocking open for reading would hang here, as nothing opens the other end for writing.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(load(kScene)) << "a FIFO is not waited on";
}

}  // namespace
}  // namespace halvorin
