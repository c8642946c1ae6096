// Full DOS paths of names, and their lookup on the host in any letter case.
#include "sysio/dos_path.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

// A base name over eight characters without a dot runs on into the extension: ABCDEFGHIJ becomes
// ABCDEFGH.IJ. Spaces count as characters, so the nine of " my file " give " MY FILE", a dot and a
// final space. An extension that is written out is not shortened, as AB.LONGEXT shows.
TEST(FormFullPath, FormsTheFullPath) {
    struct Case { std::string_view name; std::string_view path; };
    for (const Case c : {
             Case{"TEMP.POV", "C:\\TEMP.POV"}, {"temp.pov", "C:\\TEMP.POV"}, {"c:temp.pov", "C:\\TEMP.POV"},
             {"C:\\TEMP.POV", "C:\\TEMP.POV"}, {"/temp.pov", "C:\\TEMP.POV"}, {".\\DEF\\box.def", "C:\\DEF\\BOX.DEF"},
             {"DEF/sub\\X", "C:\\DEF\\SUB\\X"}, {"DEF\\..\\X", "C:\\X"}, {"A\\.\\.\\B", "C:\\A\\B"},
             {"DEF\\ABCDEFGHIJ", "C:\\DEF\\ABCDEFGH.IJ"}, {"ABCDEFGHI", "C:\\ABCDEFGH.I"},
             {"ABCDEFGH", "C:\\ABCDEFGH"}, {"ABCDEFGH.TXT", "C:\\ABCDEFGH.TXT"}, {"AB.LONGEXT", "C:\\AB.LONGEXT"},
             {"A.", "C:\\A"}, {".hidden", "C:\\.HIDDEN"}, {" a b ", "C:\\ A B "}, {" my file ", "C:\\ MY FILE. "},
             {"A\\\\B", "C:\\A\\B"}, {"C:", "C:\\"}, {"DEF\\..", "C:\\"}, {"~$#@!%&'", "C:\\~$#@!%&'"}, {"()-_{}^`", "C:\\()-_{}^`"},
             {"\xC3\xA4", ""},
         }) {
        const PathResult result = formFullPath(c.name);
        // An empty path in the table marks a name that must be refused with BadFileName.
        if (c.path.empty()) {
            EXPECT_EQ(result.fault, BadFileName) << c.name;
        } else {
            EXPECT_EQ(result.fault, 0) << c.name;
            EXPECT_EQ(result.path, c.path) << c.name;
        }
    }
}

// The drive is judged before the rest of the name: "D:*" gives DeviceUnavailable, although "A*"
// alone is a BadFileName. Only a single letter before the colon counts as a drive, so "1:A" and
// "AB:C" are bad names. Nine characters are refused once the name has its own dot, and ".." may
// not climb above the root.
TEST(FormFullPath, RefusesFaultyNames) {
    struct Case { std::string name; int fault; };
    for (const Case& c : {
             Case{"", BadFileNameOrNumber}, {"D:TEMP.POV", DeviceUnavailable}, {"a:\\X", DeviceUnavailable},
             {"D:*", DeviceUnavailable}, {"..", BadFileName}, {"DEF\\..\\..\\X", BadFileName},
             {"...", BadFileName}, {"..A", BadFileName}, {"A.B.C", BadFileName}, {"ABCDEFGHI.TXT", BadFileName},
             {"A*", BadFileName}, {"A?", BadFileName}, {"A:B", DeviceUnavailable}, {"AB:C", BadFileName}, {":A", BadFileName},
             {"1:A", BadFileName}, {std::string("A\0B", 3), BadFileName}, {"A\tB", BadFileName},
             {"A\x7F", BadFileName}, {"A\xFF", BadFileName},
         }) {
        EXPECT_EQ(formFullPath(c.name).fault, c.fault) << c.name;
    }
    // Each character sits third in the name, so the colon cannot be taken for a drive's.
    for (const char refused : std::string_view("\"+,:;<=>[]|")) {
        EXPECT_EQ(formFullPath(std::string("AB") + refused + "C").fault, BadFileName) << refused;
    }
}

TEST(FormFullPath, AllowsOneHundredTwentyNineCharacters) {
    // "C:\" (3) + 13 x "ABCDEFGH\" (117) + "ABCDE.GHI" (9) = 129 characters.
    std::string name;
    for (int i = 0; i < 13; ++i) name += "ABCDEFGH\\";
    name += "ABCDE.GHI";
    const PathResult fits = formFullPath(name);
    EXPECT_EQ(fits.fault, 0);
    EXPECT_EQ(fits.path.size(), 129u);
    // The added D makes 130 characters, one too many. In the check after this, the two ".." steps
    // drop ABCDE.GHID and the thirteenth folder, which leaves 3 + 12 x 9 + 1 = 112 characters.
    EXPECT_EQ(formFullPath(name + "D").fault, BadFileName);
    // The limit applies to the formed path: ".." steps can bring a long name back.
    EXPECT_EQ(formFullPath(name + "D\\..\\..\\X").fault, 0);
}

TEST(FullPathOf, RaisesTheFault) {
    try {
        fullPathOf("A*");
        FAIL() << "no fault";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.number(), BadFileName);
    }
}

class HostLookup : public ::testing::Test {
protected:
    // Creates the folders on the way as well. The temporary stream closes at the end of its
    // statement, so the file is complete when the method returns.
    void makeFile(const std::string& relative) {
        fs::create_directories((fs::path(root_) / relative).parent_path());
        std::ofstream(fs::path(root_) / relative) << relative;
    }
    // Passes on only the formed path and drops any fault from formFullPath, so tests must give
    // names that form properly.
    PathResult find(std::string_view name) {
        return findOnHost(root_, formFullPath(name).path, HostAction::OpenForReading);
    }
    test::TempFolder folder_{"halvorin-dospath"};
    // Reads folder_, so it must be declared after it.
    std::string root_ = folder_.string();
};

TEST_F(HostLookup, MatchesEveryPartInAnyLetterCase) {
    makeFile("def/Box.def");
    makeFile("Insert.txt");
    EXPECT_EQ(find("INSERT.TXT").path, root_ + "/Insert.txt");
    EXPECT_EQ(find(".\\DEF\\BOX.DEF").path, root_ + "/def/Box.def");
    EXPECT_EQ(find("def\\box.def").path, root_ + "/def/Box.def");
}

// Needs a host file system that tells letter cases apart, or the files would be one entry. 'T'
// (0x54) sorts before 't' (0x74), so Temp.pov wins over temp.pov although it was made later.
TEST_F(HostLookup, PrefersTheExactNameThenTheFirstInByteOrder) {
    makeFile("temp.pov");
    makeFile("Temp.pov");
    EXPECT_EQ(find("TEMP.POV").path, root_ + "/Temp.pov");
    makeFile("TEMP.POV");
    EXPECT_EQ(find("temp.pov").path, root_ + "/TEMP.POV");
}

// A file the program writes is only ever the entry of exactly its formed
// name; the folders on the way are still found in any letter case.
TEST_F(HostLookup, AFileToWriteIsOnlyItsExactName) {
    makeFile("temp.pov");
    makeFile("def/Temp.Pov");
    const auto forWriting = [&](std::string_view name) {
        return findOnHost(root_, formFullPath(name).path, HostAction::OpenForAppending);
    };
    // The path is returned without a fault check and names a file that does not exist yet;
    // temp.pov is passed over.
    EXPECT_EQ(forWriting("temp.pov").path, root_ + "/TEMP.POV");
    EXPECT_EQ(forWriting(".\\DEF\\TEMP.POV").path, root_ + "/def/TEMP.POV");
    EXPECT_EQ(find("TEMP.POV").path, root_ + "/temp.pov") << "reading still finds it in any case";
    makeFile("TEMP.POV");
    EXPECT_EQ(forWriting("TEMP.POV").path, root_ + "/TEMP.POV");
}

// A missing last part is no fault and keeps its upper-case formed name, but each folder before it
// must exist. "plain" is a file, so using it as a folder gives PathNotFound, just as a missing
// folder does.
TEST_F(HostLookup, NewFilesKeepTheFormedNameAndMissingFoldersAreFaults) {
    makeFile("DEF/A.DEF");
    makeFile("plain");
    EXPECT_EQ(find("new.pov").path, root_ + "/NEW.POV");
    EXPECT_EQ(find("def\\new.def").path, root_ + "/DEF/NEW.DEF");
    EXPECT_EQ(find("MISSING\\X.DEF").fault, PathNotFound);
    EXPECT_EQ(find("PLAIN\\X.DEF").fault, PathNotFound);
    // The root alone comes back as root_ itself, with no slash added.
    EXPECT_EQ(find("C:\\").path, root_);
}

}  // namespace
}  // namespace halvorin
