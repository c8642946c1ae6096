// Whole-file copies: replacing a target, adding a file's text to another.
#include "sysio/file_copy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

class FileCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/halvorin-copy-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    void put(const std::string& hostName, std::string_view bytes) const {
        std::ofstream(fs::path(root_) / hostName, std::ios::binary) << bytes;
    }
    std::string contents(const std::string& hostName) const {
        std::ifstream in(fs::path(root_) / hostName, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(root_), fs::directory_iterator()));
    }
    std::string root_;
};

TEST_F(FileCopyTest, CopyReplacesTheTargetByteForByte) {
    std::string header(200'000, 'h');
    header += std::string("\x1A\0\r\n", 4);
    put("NEWPOV.POV", header);
    put("TEMP.POV", "stale");
    EXPECT_TRUE(copyFileReplacing(root_, "NEWPOV.POV", "TEMP.POV"));
    EXPECT_EQ(contents("TEMP.POV"), header);
    EXPECT_EQ(entries(), 2u) << "no temporary file is left";
}

// What is read is found in any letter case; what is written only under its
// exact DOS name, so a user's file in other letters is never replaced.
TEST_F(FileCopyTest, CopyFindsTheSourceInAnyLetterCaseAndTheTargetOnlyByItsExactName) {
    put("newpov.pov", "header\r\n");
    EXPECT_TRUE(copyFileReplacing(root_, "NEWPOV.POV", "temp.pov"));
    EXPECT_EQ(contents("TEMP.POV"), "header\r\n");
    put("Scene.Pov", "old");
    EXPECT_TRUE(copyFileReplacing(root_, "NEWPOV.POV", "SCENE.POV"));
    EXPECT_EQ(contents("SCENE.POV"), "header\r\n");
    EXPECT_EQ(contents("Scene.Pov"), "old");
    EXPECT_EQ(entries(), 4u);
}

TEST_F(FileCopyTest, AFailedCopyLeavesTheTargetAlone) {
    put("TEMP.POV", "kept");
    fs::create_directory(fs::path(root_) / "FOLDER");
    for (const std::string_view from : {"MISSING.POV", "FOLDER", "BAD*NAME", "NODIR\\X.POV"}) {
        EXPECT_FALSE(copyFileReplacing(root_, from, "TEMP.POV")) << from;
        EXPECT_EQ(contents("TEMP.POV"), "kept") << from;
    }
    put("NEWPOV.POV", "header");
    EXPECT_FALSE(copyFileReplacing(root_, "NEWPOV.POV", "FOLDER"));
    EXPECT_FALSE(copyFileReplacing(root_, "NEWPOV.POV", "NODIR\\TEMP.POV"));
    EXPECT_EQ(entries(), 3u) << "no temporary file is left";
}

TEST_F(FileCopyTest, AppendAddsTheTextBeforeTheFirstEndMark) {
    struct Case { std::string_view footer; std::string_view added; };
    for (const Case c : {Case{"}\r\n", "}\r\n"}, {"end\r\n\x1Aignored\x1A", "end\r\n"}, {"\x1A", ""}, {"", ""}}) {
        put("TEMP.POV", "scene\r\n\x1A");
        put("ENDPOV.POV", c.footer);
        EXPECT_TRUE(appendTextOf(root_, "ENDPOV.POV", "TEMP.POV")) << c.footer;
        EXPECT_EQ(contents("TEMP.POV"), "scene\r\n\x1A" + std::string(c.added)) << c.footer;
    }
}

TEST_F(FileCopyTest, AppendOfABigFileAndOfAFileToItself) {
    const std::string footer(300'000, 'f');
    put("ENDPOV.POV", footer);
    EXPECT_TRUE(appendTextOf(root_, "endpov.pov", "temp.pov"));
    EXPECT_EQ(contents("TEMP.POV"), footer);
    EXPECT_TRUE(appendTextOf(root_, "TEMP.POV", "TEMP.POV"));
    EXPECT_EQ(contents("TEMP.POV"), footer + footer);
}

TEST_F(FileCopyTest, AFailedAppendLeavesTheTargetAlone) {
    put("TEMP.POV", "kept");
    EXPECT_FALSE(appendTextOf(root_, "MISSING.POV", "TEMP.POV"));
    EXPECT_FALSE(appendTextOf(root_, "", "TEMP.POV"));
    EXPECT_EQ(contents("TEMP.POV"), "kept");
    EXPECT_FALSE(appendTextOf("/dev", "ZERO", "FULL")) << "a write to a full device fails";
}

}  // namespace
}  // namespace halvorin
