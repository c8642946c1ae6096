// The one open of a regular file.
#include "base/posix_file.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;
using Refusal = RegularFile::Refusal;

// Tries openRegularFile on a small temporary folder holding one file of five bytes, a folder, a
// FIFO and a symbolic link to the file and to the FIFO. One test walks a table of names and open
// flags and compares the refusal, the error and the descriptor with what each row expects; the
// other looks at the flags and the status that come with a successful open. The fixture is built
// afresh for each test.
class RegularFileOpen : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeBytes(path("FILE"), "bytes");
        fs::create_directory(path("FOLDER"));
        ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0644), 0);
        // Link targets are relative, so they resolve against the folder that holds the links.
        fs::create_symlink("FILE", path("LINK"));
        fs::create_symlink("FIFO", path("TOFIFO"));
    }
    std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

    test::TempFolder folder_{"halvorin-open"};
};

// Every refusal is decided without waiting: a FIFO without a writer, or a
// link to one, is refused at once rather than holding the open.
TEST_F(RegularFileOpen, KeepsOnlyRegularFilesAndNamesTheStepThatRefused) {
    struct Case {
        const char* name;
        int flags;
        Refusal refusal;
        Errno error;
    };
    // The error is set only where the open itself failed; NotRegular goes with 0, because the open
    // got through and the file's type refused it. FOLDER shows both: O_RDONLY opens it and the
    // type refuses, O_RDWR already fails with EISDIR.
    const Case cases[] = {
        {"FILE", O_RDONLY, Refusal::None, 0},
        {"LINK", O_RDONLY, Refusal::None, 0},
        {"MISSING", O_RDONLY, Refusal::Open, ENOENT},
        {"MISSING/FILE", O_RDONLY, Refusal::Open, ENOENT},
        {"FILE/FILE", O_RDONLY, Refusal::Open, ENOTDIR},
        {"FOLDER", O_RDONLY, Refusal::NotRegular, 0},
        {"FIFO", O_RDONLY, Refusal::NotRegular, 0},
        {"TOFIFO", O_RDONLY, Refusal::NotRegular, 0},
        {"/dev/null", O_RDONLY, Refusal::NotRegular, 0},
        {"LINK", O_RDWR | O_NOFOLLOW, Refusal::Open, ELOOP},
        {"FOLDER", O_RDWR, Refusal::Open, EISDIR},
        {"NEW", O_RDWR | O_CREAT | O_NOFOLLOW, Refusal::None, 0},
    };
    for (const Case& c : cases) {
        // A name that starts with a slash is used as it stands, which lets /dev/null be the real
        // device.
        const std::string where = c.name[0] == '/' ? c.name : path(c.name);
        const RegularFile file = openRegularFile(where, c.flags);
        EXPECT_EQ(file.refusal, c.refusal) << c.name;
        EXPECT_EQ(file.error, c.error) << c.name;
        EXPECT_EQ(file.fd.valid(), c.refusal == Refusal::None) << c.name;
    }
}

TEST_F(RegularFileOpen, TheDescriptorClosesOnExecAndBlocksAndTheStatusIsItsFile) {
    const RegularFile file = openRegularFile(path("FILE"));
    ASSERT_TRUE(file.fd.valid());
    EXPECT_NE(::fcntl(file.fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    // This is the descriptor as handed back: later reads through it must block as usual.
    EXPECT_EQ(::fcntl(file.fd.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(file.info.st_size, 5);
    struct stat named {};
    ASSERT_EQ(::stat(path("FILE").c_str(), &named), 0);
    EXPECT_EQ(file.info.st_ino, named.st_ino);
}

}  // namespace
}  // namespace halvorin
