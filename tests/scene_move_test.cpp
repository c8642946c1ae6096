// Moving the finished scene to the typed name: replaced in one step, across
// file systems through a flushed copy, and never lost when the move fails.
#include "sysio/scene_move.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

class SceneMove : public ::testing::Test {
protected:
    void SetUp() override { write("TEMP.POV", "the scene\r\n"); }
    void TearDown() override { TearDownOther(); }

    void write(const std::string& name, const std::string& bytes) {
        test::writeBytes(dir_ / name, bytes);
    }
    static std::string read(const fs::path& p) { return test::readBytes(p); }
    // The reason for a refused move, "" for none.
    std::string move(const std::string& target) {
        return moveScene(dir_.string(), "TEMP.POV", target, own_).value_or("");
    }
    // A folder of its own on the file system of /dev/shm, or nothing when
    // that is the file system of the test folder.
    std::optional<fs::path> otherFileSystem() {
        struct stat here {};
        struct stat shm {};
        if (::stat(dir_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
            return std::nullopt;
        }
        other_ = fs::path("/dev/shm") / dir_.filename();
        fs::remove_all(*other_);
        fs::create_directories(*other_);
        return other_;
    }
    void TearDownOther() {
        if (other_) fs::remove_all(*other_);
    }

    const OwnFiles own_{{"INSERT.TXT", "NEWPOV.POV", "ENDPOV.POV", "WRENHOLT.PCX"}, {"DEF"}};
    std::optional<fs::path> other_;

    test::TempFolder folder_{"halvorin-move"};
    fs::path dir_ = folder_.path();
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
    try {
        move("Other.pov");
        ADD_FAILURE() << "temp.pov was taken for the working file";
    } catch (const FatalError& failure) {
        EXPECT_EQ(failure.number(), FileNotFound);
    }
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
    for (const Case& c : {Case{"", "the name is empty"}, {"missing/x.pov", "no such file or folder"},
                          {"afolder", "that is a folder"}, {"plain/x.pov", "a part of the path is not a folder"},
                          {std::string(300, 'n'), "the name is too long"}}) {
        EXPECT_EQ(move(c.target), c.reason) << c.target;
        EXPECT_EQ(read(dir_ / "TEMP.POV"), "the scene\r\n") << c.target;
    }
}

// Without a working file no name can succeed: the run stops instead of
// asking again, "File not found" when it is missing, "Path/File access
// error" when it is anything but a regular file.
TEST_F(SceneMove, AWorkingFileThatIsNoRegularFileStopsTheRun) {
    write("outside", "not the scene");
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
        int number;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, FileNotFound},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, PathFileAccessError},
        {"a symbolic link", [](const fs::path& p) { fs::create_symlink("outside", p); }, PathFileAccessError},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, PathFileAccessError},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_ / "TEMP.POV");
        c.make(dir_ / "TEMP.POV");
        try {
            move("x.pov");
            ADD_FAILURE() << c.what << ": no stop";
        } catch (const FatalError& failure) {
            EXPECT_EQ(failure.number(), c.number) << c.what;
        }
        try {
            checkWorkingFile(dir_.string(), "TEMP.POV");
            ADD_FAILURE() << c.what << ": no stop from the check";
        } catch (const FatalError& failure) {
            EXPECT_EQ(failure.number(), c.number) << c.what;
        }
        EXPECT_FALSE(fs::exists(dir_ / "x.pov")) << c.what;
        EXPECT_EQ(read(dir_ / "outside"), "not the scene") << c.what;
    }
}

TEST_F(SceneMove, CopiesAcrossFileSystems) {
    const auto other = otherFileSystem();
    if (!other) GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path target = *other / "scene.pov";
    std::ofstream(target) << "replaced";
    EXPECT_EQ(move(target.string()), "");
    EXPECT_EQ(read(target), "the scene\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "TEMP.POV"));
    for (const auto& e : fs::directory_iterator(*other)) {
        EXPECT_EQ(e.path(), target) << "temporary file left: " << e.path();
    }
}

// The temporary copy has a short name of its own in the target's folder, so
// every name that fits the file system can be saved across.
TEST_F(SceneMove, ALongNameIsSavedAcrossFileSystems) {
    const auto other = otherFileSystem();
    if (!other) GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path target = *other / std::string(240, 'b');
    EXPECT_EQ(move(target.string()), "");
    EXPECT_EQ(read(target), "the scene\r\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(*other)) ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file is left";
}

// What is not a regular file is never replaced, nor are the working
// folder's own files, however they are named; the scene stays in TEMP.POV.
TEST_F(SceneMove, RefusesWhatItMustNotReplace) {
    write("Insert.Txt", "catalogue");  // found without regard to case, as the program reads it
    write("NEWPOV.POV", "header");
    write("ENDPOV.POV", "footer");
    write("WRENHOLT.PCX", "picture");
    fs::create_directories(dir_ / "DEF/SUB");
    fs::create_directories(dir_ / "sub");
    write("DEF/A.DEF", "a");
    write("DEF/SUB/B.DEF", "b");
    fs::create_hard_link(dir_ / "NEWPOV.POV", dir_ / "hard.pov");
    fs::create_symlink("ENDPOV.POV", dir_ / "link.pov");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir_ / "sock").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const bool device = ::mknod((dir_ / "mynull").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;

    struct Case {
        std::string target;
        std::string reason;
    };
    std::vector<Case> cases{
        {"Insert.Txt", "that is the program's own INSERT.TXT"},
        {"./sub/../Insert.Txt", "that is the program's own INSERT.TXT"},
        {(dir_ / "Insert.Txt").string(), "that is the program's own INSERT.TXT"},
        {"NEWPOV.POV", "that is the program's own NEWPOV.POV"},
        {"hard.pov", "that is the program's own NEWPOV.POV"},
        {"ENDPOV.POV", "that is the program's own ENDPOV.POV"},
        {"WRENHOLT.PCX", "that is the program's own WRENHOLT.PCX"},
        {"DEF/A.DEF", "that is in DEF, the program's own folder"},
        {"DEF/SUB/B.DEF", "that is in DEF, the program's own folder"},
        {"TEMP.POV", "that is the working file TEMP.POV itself"},
        {"link.pov", "that is a symbolic link, not a file"},
        {"fifo", "that is a named pipe, not a file"},
        {"sock", "that is a socket, not a file"},
        {"DEF", "that is a folder"},
    };
    if (device) cases.push_back({"mynull", "that is a device, not a file"});
    for (const Case& c : cases) {
        EXPECT_EQ(move(c.target), c.reason) << c.target;
        EXPECT_EQ(read(dir_ / "TEMP.POV"), "the scene\r\n") << c.target;
    }
    ::close(sock);
    EXPECT_EQ(read(dir_ / "Insert.Txt"), "catalogue");
    EXPECT_EQ(read(dir_ / "NEWPOV.POV"), "header");
    EXPECT_EQ(read(dir_ / "DEF/A.DEF"), "a");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.pov"));
    EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
    if (device) {
        EXPECT_TRUE(fs::is_character_file(dir_ / "mynull"));
    }
    // A plain file of the user is still replaced.
    write("mine.pov", "mine");
    EXPECT_EQ(move("mine.pov"), "");
    EXPECT_EQ(read(dir_ / "mine.pov"), "the scene\r\n");
}

}  // namespace
}  // namespace halvorin
