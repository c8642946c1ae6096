// Reading a whole regular file within a bound: what is not a regular file is
// refused unread and at once (a FIFO without a writer, a device behind a
// link), and a file over the bound is refused by its size, however sparse.
#include "sysio/whole_regular_file.hpp"

#include "base/posix_file.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;
using Problem = WholeRegularFile::Problem;

// Checks that a bounded read returns a regular file whole and refuses other things by kind or by
// size. Each test fills a temporary folder with files, links, a directory and a FIFO, then
// compares the problem reported for each name. Sparse files are made here by setting a length
// without writing data, so a huge file costs almost no disk space.
void makeSparse(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed ASSERT returns from this function alone, which is why it has to return void; the
    // calling test goes on.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(WholeRegularFile, ReadsOnlyRegularFilesWithinTheBound) {
    test::TempFolder dir;
    const fs::path d = dir.path();
    test::writeBytes(d / "ten", "0123456789");
    test::writeBytes(d / "empty", "");
    fs::create_directory(d / "folder");
    // Opening a FIFO for reading normally blocks until a writer comes. None ever does here, so a
    // reader that waited would hang the test.
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    // Reading /dev/zero would never reach an end, while /dev/null reads just like an empty file;
    // only the file's type tells either from a regular file.
    fs::create_symlink("/dev/zero", d / "zero");
    fs::create_symlink("/dev/null", d / "null");
    fs::create_symlink(d / "ten", d / "link-to-ten");
    // 3 * 2^30 is more than a 32-bit int holds, so the shift is done in off_t.
    makeSparse(d / "sparse", off_t{3} << 30);
    struct Case {
        const char* name;
        Links links;
        Problem problem;
        std::string bytes;
    };
    const Case cases[] = {
        {"ten", Links::Follow, Problem::None, "0123456789"},
        {"empty", Links::Follow, Problem::None, ""},
        {"link-to-ten", Links::Follow, Problem::None, "0123456789"},
        {"link-to-ten", Links::Refuse, Problem::NotRegular, ""},
        {"folder", Links::Follow, Problem::NotRegular, ""},
        {"fifo", Links::Follow, Problem::NotRegular, ""},
        {"zero", Links::Follow, Problem::NotRegular, ""},
        {"null", Links::Follow, Problem::NotRegular, ""},
        {"sparse", Links::Follow, Problem::TooLarge, ""},
        {"missing", Links::Follow, Problem::Failed, ""},
    };
    for (const Case& c : cases) {
        // The bound equals the size of "ten", so a file exactly as long as the bound must pass.
        const WholeRegularFile file = readWholeRegularFile((d / c.name).string(), 10, c.links);
        EXPECT_EQ(file.problem, c.problem) << c.name;
        EXPECT_BYTES(file.bytes, c.bytes) << c.name;
    }
    EXPECT_EQ(readWholeRegularFile((d / "sparse").string(), 10).size, std::uintmax_t{3} << 30) << "the size is told";
    EXPECT_EQ(readWholeRegularFile((d / "missing").string(), 10).fault, FileNotFound);
    EXPECT_EQ(readWholeRegularFile((d / "ten").string(), 9).problem, Problem::TooLarge) << "one byte over";
}

// A file of several blocks comes whole, and a link to a FIFO is refused as
// the FIFO is.
TEST(WholeRegularFile, ReadsAFileOfManyBlocksWholeAndNothingBehindALinkToAFifo) {
    test::TempFolder dir;
    const fs::path d = dir.path();
    std::string large(3 * kFileBlockSize + 7, 'x');
    // A different last byte shows that the 7 bytes after the three full blocks arrive, and arrive
    // last.
    large.back() = 'y';
    test::writeBytes(d / "large", large);
    test::writeBytes(d / "empty", "");
    fs::create_directory(d / "folder");
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    // A relative target is looked up from the link's own folder, so this reaches the FIFO made
    // above.
    fs::create_symlink("fifo", d / "to-fifo");
    const std::size_t bound = large.size();
    const WholeRegularFile read = readWholeRegularFile((d / "large").string(), bound);
    EXPECT_EQ(read.problem, Problem::None);
    EXPECT_EQ(read.bytes, large);
    EXPECT_EQ(readWholeRegularFile((d / "empty").string(), bound).bytes, "");
    for (const char* name : {"folder", "fifo", "to-fifo"}) {
        EXPECT_EQ(readWholeRegularFile((d / name).string(), bound).problem, Problem::NotRegular) << name;
    }
    EXPECT_EQ(readWholeRegularFile((d / "missing").string(), bound).problem, Problem::Failed);
}

}  // namespace
}  // namespace halvorin
