// Whole-file copies: replacing a target, adding a file's text to another.
#include "sysio/file_copy.hpp"
#include "base/posix_file.hpp"
#include "sysio/temporary_file.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

class FileCopyTest : public ::testing::Test {
protected:
    void put(const std::string& hostName, std::string_view bytes) const {
        test::writeBytes(fs::path(root_) / hostName, bytes);
    }
    std::string contents(const std::string& hostName) const { return test::readBytes(fs::path(root_) / hostName); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(root_), fs::directory_iterator()));
    }
    test::TempFolder folder_{"halvorin-copy"};
    std::string root_ = folder_.string();
};

// The error number of the stop that `action` makes, or 0 when it returns.
int stopNumber(const std::function<void()>& action) { return test::fatalNumberOf(action); }

// A resource limit of this process for the span of one call.
int underLimit(int resource, rlim_t limit, const std::function<void()>& action) {
    rlimit saved{};
    ::getrlimit(resource, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    ::setrlimit(resource, &lowered);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const int number = stopNumber(action);
    std::signal(SIGXFSZ, oldHandler);
    ::setrlimit(resource, &saved);
    return number;
}

TEST_F(FileCopyTest, CopyReplacesTheTargetByteForByte) {
    std::string header(200'000, 'h');
    header += std::string("\x1A\0\r\n", 4);
    put("NEWPOV.POV", header);
    put("TEMP.POV", "stale");
    EXPECT_TRUE(copyFileReplacing(root_, "NEWPOV.POV", "TEMP.POV"));
    EXPECT_EQ(contents("TEMP.POV"), header);
    EXPECT_EQ(entries(), 2u) << "no temporary file is left";
}

// A sparse header is copied by its data: the holes stay holes and every
// byte is the same (a 1 GB header of holes does not become 1 GB of disk).
TEST_F(FileCopyTest, TheCopyOfASparseFileKeepsItsHoles) {
    constexpr off_t kLength = off_t{1} << 30;
    const fs::path header = fs::path(root_) / "NEWPOV.POV";
    for (const off_t tail : {off_t{0}, kLength - 9}) {
        // Data at the start and in the middle; a hole or data at the end.
        if (tail == 0) {
            test::writeSparse(header, kLength, {{0, "#version 3.7;\r\n"}, {kLength / 2, "middle\r\n"}});
        } else {
            test::writeSparse(header, kLength, {{0, "#version 3.7;\r\n"}, {kLength / 2, "middle\r\n"}, {tail, "the end\r\n"}});
        }
        if (test::allocatedBytes(header) > 1024 * 1024) GTEST_SKIP() << "the file system here keeps no holes";
        EXPECT_TRUE(copyFileReplacing(root_, "NEWPOV.POV", "TEMP.POV"));
        const fs::path copy = fs::path(root_) / "TEMP.POV";
        EXPECT_EQ(fs::file_size(copy), static_cast<std::uintmax_t>(kLength));
        EXPECT_LT(test::allocatedBytes(copy), 1024 * 1024) << "the holes were written out";
        // Byte for byte: the data where it was, NULs everywhere else.
        const RegularFile a = openRegularFile(header.string());
        const RegularFile b = openRegularFile(copy.string());
        for (const off_t at : {off_t{0}, kLength / 2, kLength - 9, off_t{4096}, kLength / 2 - 4096}) {
            std::array<char, 4096> left{};
            std::array<char, 4096> right{};
            const auto size = static_cast<std::size_t>(std::min<off_t>(4096, kLength - at));
            ASSERT_EQ(preadSome(a.fd.get(), left.data(), size, at), static_cast<ssize_t>(size));
            ASSERT_EQ(preadSome(b.fd.get(), right.data(), size, at), static_cast<ssize_t>(size));
            EXPECT_EQ(left, right) << "at " << at;
        }
        // And every data extent of the copy is one of the header's.
        for (off_t at = ::lseek(b.fd.get(), 0, SEEK_DATA); at >= 0; ) {
            const off_t end = ::lseek(b.fd.get(), at, SEEK_HOLE);
            EXPECT_EQ(::lseek(a.fd.get(), at, SEEK_DATA), at);
            at = ::lseek(b.fd.get(), end, SEEK_DATA);
        }
    }
}

// The footer's text is added by its data too, and the joined scene is as long as both.
TEST_F(FileCopyTest, AppendOfASparseFooterKeepsItsHoles) {
    constexpr off_t kLength = off_t{1} << 30;
    put("TEMP.POV", "scene\r\n\x1A");
    test::writeSparse(fs::path(root_) / "ENDPOV.POV", kLength, {{kLength / 2, "footer\r\n"}});
    if (test::allocatedBytes(fs::path(root_) / "ENDPOV.POV") > 1024 * 1024) GTEST_SKIP() << "no holes here";
    EXPECT_TRUE(appendTextOf(root_, "ENDPOV.POV", "TEMP.POV"));
    const fs::path scene = fs::path(root_) / "TEMP.POV";
    EXPECT_EQ(fs::file_size(scene), static_cast<std::uintmax_t>(7 + kLength));
    EXPECT_LT(test::allocatedBytes(scene), 1024 * 1024);
    const RegularFile file = openRegularFile(scene.string());
    std::array<char, 16> bytes{};
    ASSERT_EQ(preadSome(file.fd.get(), bytes.data(), 8, 0), 8);
    EXPECT_BYTES(std::string_view(bytes.data(), 8), std::string_view("scene\r\n\0", 8));
    ASSERT_EQ(preadSome(file.fd.get(), bytes.data(), 8, 7 + kLength / 2), 8);
    EXPECT_BYTES(std::string_view(bytes.data(), 8), "footer\r\n");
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

// A header that is missing is passed over; one that is there and cannot
// be copied stops the run, with the target as it was and no temporary file.
TEST_F(FileCopyTest, AFailedCopyStopsTheRunAndLeavesTheTargetAlone) {
    put("TEMP.POV", "kept");
    fs::create_directory(fs::path(root_) / "FOLDER");
    EXPECT_FALSE(copyFileReplacing(root_, "MISSING.POV", "TEMP.POV"));
    EXPECT_EQ(contents("TEMP.POV"), "kept");
    put("NEWPOV.POV", std::string(4000, 'h'));
    put("FIFO.POV", "");
    fs::remove(fs::path(root_) / "FIFO.POV");
    ASSERT_EQ(::mkfifo((fs::path(root_) / "FIFO.POV").c_str(), 0644), 0);
    struct Case {
        const char* what;
        std::function<int()> stop;
        int number;
    };
    const Case cases[] = {
        {"a folder as the header", [&] { return stopNumber([&] { copyFileReplacing(root_, "FOLDER", "TEMP.POV"); }); },
         PathFileAccessError},
        {"a FIFO as the header, never waited on",
         [&] { return stopNumber([&] { copyFileReplacing(root_, "FIFO.POV", "TEMP.POV"); }); }, PathFileAccessError},
        {"a bad name", [&] { return stopNumber([&] { copyFileReplacing(root_, "BAD*NAME", "TEMP.POV"); }); },
         BadFileName},
        {"a missing folder", [&] { return stopNumber([&] { copyFileReplacing(root_, "NODIR\\X.POV", "TEMP.POV"); }); },
         PathNotFound},
        {"a folder as the target", [&] { return stopNumber([&] { copyFileReplacing(root_, "NEWPOV.POV", "FOLDER"); }); },
         PathFileAccessError},
        {"a file size limit",
         [&] { return underLimit(RLIMIT_FSIZE, 1000, [&] { copyFileReplacing(root_, "NEWPOV.POV", "TEMP.POV"); }); },
         DiskFull},
        {"no descriptor for the copy",
         [&] { return underLimit(RLIMIT_NOFILE, 4, [&] { copyFileReplacing(root_, "NEWPOV.POV", "TEMP.POV"); }); },
         TooManyFiles},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.stop(), c.number) << c.what;
        EXPECT_EQ(contents("TEMP.POV"), "kept") << c.what;
        EXPECT_EQ(entries(), 4u) << c.what << ": no temporary file is left";
    }
}

TEST_F(FileCopyTest, TheCopyHasTheModeOfANewFile) {
    put("NEWPOV.POV", "header");
    const mode_t mask = ::umask(022);
    EXPECT_TRUE(copyFileReplacing(root_, "NEWPOV.POV", "TEMP.POV"));
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat((fs::path(root_) / "TEMP.POV").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The footer's join: the footer's text ends at its first 0x1A; the scene's
// text ends at a 0x1A among its last 128 bytes, as for an append channel. A
// 0x1A further back is the scene's own byte, and what follows it stays.
TEST_F(FileCopyTest, AppendJoinsTheTextsOfBothFiles) {
    struct Case {
        std::string_view scene;
        std::string_view footer;
        std::string_view joined;
    };
    // A header with a 0x1A 190 bytes before its end, and one object inserted.
    const std::string farMark = "0123456789\x1A" + std::string(189, 'x') + "Q\r\n";
    const std::string inTail = "a\x1A" + std::string(127, 'b');
    const std::string pastTail = "a\x1A" + std::string(128, 'b');
    const std::string farMarkJoined = farMark + "FTR\r\n";
    const std::string pastTailJoined = pastTail + "F";
    for (const Case c : {Case{farMark, "FTR\r\n", farMarkJoined},
                         {inTail, "F", "aF"},
                         {pastTail, "F", pastTailJoined},
                         {"scene\r\n\x1A", "}\r\n", "scene\r\n}\r\n"},
                         {"scene\r\n", "end\r\n\x1Aignored\x1A", "scene\r\nend\r\n"},
                         {"scene\r\n\x1A", "\x1A", "scene\r\n"},
                         {"scene\r\n", "", "scene\r\n"},
                         {"// HEADER\r\n\x1A", "// FOOTER\r\n\x1Atrailing\r\n", "// HEADER\r\n// FOOTER\r\n"},
                         {"x\x1AJUNKJUNKJUNKJUNK", "F", "xF"},
                         {"a\x1A" "b\x1A", "", "a"}}) {
        put("TEMP.POV", c.scene);
        put("ENDPOV.POV", c.footer);
        EXPECT_TRUE(appendTextOf(root_, "ENDPOV.POV", "TEMP.POV")) << c.scene << c.footer;
        EXPECT_EQ(contents("TEMP.POV"), std::string(c.joined)) << c.scene << c.footer;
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

TEST_F(FileCopyTest, AMissingFooterAddsNothingAndCreatesNothing) {
    put("TEMP.POV", "kept\x1A" "after");
    EXPECT_FALSE(appendTextOf(root_, "MISSING.POV", "TEMP.POV"));
    EXPECT_EQ(contents("TEMP.POV"), "kept");
    fs::remove(fs::path(root_) / "TEMP.POV");
    EXPECT_FALSE(appendTextOf(root_, "MISSING.POV", "TEMP.POV"));
    EXPECT_EQ(entries(), 0u) << "no TEMP.POV is made for nothing";
}

// A footer that is there and cannot be added stops the run, with the
// working file cut back to its own text: never half a footer.
TEST_F(FileCopyTest, AFailedAppendStopsTheRunWithTheSceneWithoutAFooter) {
    put("ENDPOV.POV", std::string(4000, 'f'));
    put("outside", "outside");
    struct Case {
        const char* what;
        std::function<void()> make;  // TEMP.POV before the append
        std::function<int()> stop;
        int number;
        std::string_view after;
    };
    const auto append = [&] { appendTextOf(root_, "ENDPOV.POV", "TEMP.POV"); };
    const auto scene = [&] { put("TEMP.POV", "scene\r\n\x1Ajunk"); };
    const Case cases[] = {
        {"a file size limit", scene, [&] { return underLimit(RLIMIT_FSIZE, 1000, append); }, DiskFull, "scene\r\n"},
        {"no descriptor", scene, [&] { return underLimit(RLIMIT_NOFILE, 4, append); }, TooManyFiles,
         "scene\r\n\x1Ajunk"},
        {"TEMP.POV a symbolic link", [&] { fs::create_symlink("outside", fs::path(root_) / "TEMP.POV"); },
         [&] { return stopNumber(append); }, PathFileAccessError, "outside"},
        {"an empty name", scene, [&] { return stopNumber([&] { appendTextOf(root_, "", "TEMP.POV"); }); },
         BadFileNameOrNumber, "scene\r\n\x1Ajunk"},
    };
    for (const Case& c : cases) {
        fs::remove(fs::path(root_) / "TEMP.POV");
        c.make();
        EXPECT_EQ(c.stop(), c.number) << c.what;
        EXPECT_EQ(contents("TEMP.POV"), std::string(c.after)) << c.what;
    }
    fs::remove(fs::path(root_) / "TEMP.POV");
    fs::create_directory(fs::path(root_) / "TEMP.POV");
    EXPECT_EQ(stopNumber(append), PathFileAccessError) << "TEMP.POV a folder";
    EXPECT_EQ(contents("outside"), "outside");
}

// A temporary file goes with its guard, and a signal handler can remove it
// while the guard holds it.
TEST_F(FileCopyTest, TemporaryFilesAreRemovedByTheGuardAndForASignal) {
    std::string kept;
    {
        TemporaryFile first(root_);
        ASSERT_GE(first.fd(), 0);
        EXPECT_EQ(fs::path(first.path()).filename().string().size(), std::string(".halvorin-XXXXXX").size());
        TemporaryFile second(root_);
        ASSERT_GE(second.fd(), 0);
        EXPECT_EQ(entries(), 2u);
        runCleanups();
        EXPECT_EQ(entries(), 0u);
        TemporaryFile third(root_);
        kept = third.path();
        third.keep();
    }
    EXPECT_TRUE(fs::exists(kept)) << "a kept file stays";
    runCleanups();
    EXPECT_TRUE(fs::exists(kept)) << "a kept file is no longer the handler's";
    {
        TemporaryFile fourth(root_);
    }
    EXPECT_EQ(entries(), 1u);
}

// replaceFile: the whole new file or the old one, never a temporary left
// behind, and the step that failed with its errno.
TEST_F(FileCopyTest, ReplaceFilePutsTheWholeFileInPlaceOrLeavesTheOldOne) {
    const std::string target = root_ + "/SCENE.POV";
    put("SCENE.POV", "old");
    const auto writes = [](std::string_view bytes) {
        return [bytes](int fd) { return writeAll(fd, bytes.data(), bytes.size()); };
    };
    EXPECT_EQ(replaceFile(target, writes("new bytes")), std::nullopt);
    EXPECT_EQ(contents("SCENE.POV"), "new bytes");

    const auto failed = replaceFile(target, [&](int fd) { return writes("half")(fd) == 0 ? EIO : 0; });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, ReplaceFailure::Step::Write);
    EXPECT_EQ(failed->error, EIO);
    EXPECT_EQ(contents("SCENE.POV"), "new bytes");
    EXPECT_EQ(entries(), 1u) << "the temporary file is gone";

    const auto noFolder = replaceFile(root_ + "/MISSING/SCENE.POV", writes("x"));
    ASSERT_TRUE(noFolder);
    EXPECT_EQ(noFolder->step, ReplaceFailure::Step::Create);
    EXPECT_EQ(noFolder->error, ENOENT);

    fs::create_directory(fs::path(root_) / "FOLDER");
    const auto overFolder = replaceFile(root_ + "/FOLDER", writes("x"));
    ASSERT_TRUE(overFolder);
    EXPECT_EQ(overFolder->step, ReplaceFailure::Step::Rename);
    EXPECT_EQ(overFolder->error, EISDIR);
    EXPECT_EQ(entries(), 2u) << "the temporary file is gone";
}

TEST(FolderOf, NamesTheFolderOfAHostPath) {
    EXPECT_EQ(folderOf("TEMP.POV"), ".");
    EXPECT_EQ(folderOf("/TEMP.POV"), "/");
    EXPECT_EQ(folderOf("/a/b/TEMP.POV"), "/a/b");
    EXPECT_EQ(folderOf("a/TEMP.POV"), "a");
}

// writeAll waits out a full non-blocking pipe instead of giving up.
TEST(WriteAll, WaitsOutAFullNonBlockingPipe) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    const std::string bytes(1 << 20, 'x');
    std::string got;
    std::thread reader([&] {
        std::array<char, 4096> block;
        while (got.size() < bytes.size()) {
            const ssize_t n = readSome(readEnd.get(), block.data(), block.size());
            if (n > 0) got.append(block.data(), static_cast<std::size_t>(n));
            if (n == 0) break;
            if (n < 0) ::poll(std::array{pollfd{readEnd.get(), POLLIN, 0}}.data(), 1, 100);
        }
    });
    EXPECT_EQ(writeAll(writeEnd.get(), bytes.data(), bytes.size()), 0);
    reader.join();
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_EQ(writeEnd.close(), 0);
    EXPECT_FALSE(writeEnd.valid());
}

}  // namespace
}  // namespace halvorin
