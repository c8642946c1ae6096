// Moving the finished scene to the typed name: replaced in one step, across
// file systems through a flushed copy, and never lost when the move fails.
#include "sysio/scene_move.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

class SceneMove : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("halvorin-move-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write("TEMP.POV", "the scene\r\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string move(const std::string& target) { return moveScene(dir_.string(), "TEMP.POV", target); }

    fs::path dir_;
};

TEST_F(SceneMove, RenamesAndReplacesAnExistingFile) {
    write("old.pov", "old contents");
    EXPECT_EQ(move("old.pov"), "");
    EXPECT_EQ(read(dir_ / "old.pov"), "the scene\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "TEMP.POV"));
}

// The working file is TEMP.POV itself: a user's temp.pov is never moved.
TEST_F(SceneMove, KeepsTheTypedCaseAndTakesOnlyTheExactWorkingFile) {
    write("temp.pov", "my work\r\n");
    EXPECT_EQ(move("My Scene.pov"), "");
    EXPECT_EQ(read(dir_ / "My Scene.pov"), "the scene\r\n");
    EXPECT_EQ(move("Other.pov"), "the working file TEMP.POV is missing");
    EXPECT_EQ(read(dir_ / "temp.pov"), "my work\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "Other.pov"));
}

TEST_F(SceneMove, AFailedMoveNamesTheReasonAndKeepsTheScene) {
    fs::create_directories(dir_ / "afolder");
    write("plain", "x");
    struct Case {
        std::string target;
        std::string reason;
    };
    for (const Case& c : {Case{"", "the name is empty"}, {"missing/x.pov", "no such folder"},
                          {"afolder", "that is a folder"}, {"plain/x.pov", "a part of the path is not a folder"},
                          {std::string(300, 'n'), "the name is too long"}}) {
        EXPECT_EQ(move(c.target), c.reason) << c.target;
        EXPECT_EQ(read(dir_ / "TEMP.POV"), "the scene\r\n") << c.target;
    }
}

TEST_F(SceneMove, AMissingWorkingFileIsReported) {
    fs::remove(dir_ / "TEMP.POV");
    EXPECT_EQ(move("x.pov"), "the working file TEMP.POV is missing");
    EXPECT_FALSE(fs::exists(dir_ / "x.pov"));
}

TEST_F(SceneMove, CopiesAcrossFileSystems) {
    struct stat here {};
    struct stat shm {};
    if (::stat(dir_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const fs::path target = fs::path("/dev/shm") / ("halvorin-move-" + std::to_string(::getpid()) + ".pov");
    std::ofstream(target) << "replaced";
    EXPECT_EQ(move(target.string()), "");
    EXPECT_EQ(read(target), "the scene\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "TEMP.POV"));
    for (const auto& e : fs::directory_iterator("/dev/shm")) {
        EXPECT_EQ(e.path().string().find(target.filename().string() + ".halvorin-"), std::string::npos)
            << "temporary file left: " << e.path();
    }
    fs::remove(target);
}

}  // namespace
}  // namespace halvorin
