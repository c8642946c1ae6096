// A file read by its data: holes are passed over, never read, and reach the
// text rules as one NUL; a bounded text source stops past its bound.
#include "sysio/file_data.hpp"
#include "base/posix_file.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <string>

namespace halvorin {
namespace {

constexpr off_t kGiB = off_t{1} << 30;

class FileDataTest : public ::testing::Test {
protected:
    // A 3 GB file with data at its start, in its middle and nowhere after.
    std::string sparseFile() {
        const auto path = folder_.path() / "SPARSE";
        test::writeSparse(path, 3 * kGiB, {{0, "first\r\n"}, {kGiB, "middle\r\n"}});
        if (test::allocatedBytes(path) > 1024 * 1024) sparse_ = false;
        return path.string();
    }
    test::TempFolder folder_{"halvorin-data"};
    bool sparse_ = true;
};

TEST_F(FileDataTest, GivesTheDataAndPassesOverTheHoles) {
    const std::string path = sparseFile();
    if (!sparse_) GTEST_SKIP() << "the file system here keeps no holes";
    const RegularFile file = openRegularFile(path);
    ASSERT_EQ(file.refusal, RegularFile::Refusal::None);
    FileData data(file.fd.get());
    std::array<char, kFileBlockSize> block;
    std::string bytes;
    off_t holes = 0;
    off_t total = 0;
    int steps = 0;
    for (FileData::Step step = data.next(block.data(), block.size()); !step.atEnd();
         step = data.next(block.data(), block.size())) {
        ASSERT_GE(step.read, 0);
        ++steps;
        // Data comes in whole blocks of the file system, NULs and all.
        for (const char c : std::string_view(block.data(), static_cast<std::size_t>(step.read))) {
            if (c != '\0') bytes += c;
        }
        holes += step.hole;
        total += step.read + step.hole;
    }
    EXPECT_EQ(bytes, "first\r\nmiddle\r\n");
    EXPECT_EQ(total, 3 * kGiB) << "data and holes together are the whole file";
    EXPECT_GT(holes, 3 * kGiB - 1024 * 1024);
    EXPECT_LT(steps, 10) << "the holes were read";
}

TEST_F(FileDataTest, TheLimitEndsTheReadsInsideAHole) {
    const std::string path = sparseFile();
    const RegularFile file = openRegularFile(path);
    FileData data(file.fd.get(), kGiB / 2);
    std::array<char, kFileBlockSize> block;
    off_t total = 0;
    for (FileData::Step step = data.next(block.data(), block.size()); !step.atEnd();
         step = data.next(block.data(), block.size())) {
        total += step.read + step.hole;
    }
    EXPECT_EQ(total, kGiB / 2);
}

// Each hole is one NUL to the text rules, which read a run of NULs as one.
TEST_F(FileDataTest, ATextSourceGivesEachHoleAsOneNul) {
    const std::string path = sparseFile();
    if (!sparse_) GTEST_SKIP() << "the file system here keeps no holes";
    const RegularFile file = openRegularFile(path);
    TextReader reader;
    ASSERT_TRUE(reader.allocate());
    reader.begin(textSourceOf(file.fd.get()));
    const CallSite here = CallSite::current();
    EXPECT_EQ(reader.readLine(here), "first");
    EXPECT_EQ(reader.readLine(here), "middle");
    EXPECT_EQ(reader.readLine(here), "") << "the NULs to the end are a line, as in a file of them";
    EXPECT_TRUE(reader.atEnd(here));
}

TEST_F(FileDataTest, ABoundedSourceStopsPastItsBound) {
    const auto path = folder_.path() / "LINES";
    test::writeBytes(path, "12345\r\n67890\r\n");
    struct Case {
        std::uint64_t bound;
        bool tooLarge;
    };
    for (const Case c : {Case{14, false}, Case{100, false}, Case{13, true}, Case{3, true}}) {
        const RegularFile file = openRegularFile(path.string());
        TextReader reader;
        ASSERT_TRUE(reader.allocate(4));
        reader.begin(textSourceOf(file.fd.get(), c.bound));
        bool thrown = false;
        try {
            while (!reader.atEnd(CallSite::current())) reader.readLine(CallSite::current());
        } catch (const InputTooLarge& e) {
            thrown = true;
            EXPECT_EQ(e.bound(), c.bound);
        }
        EXPECT_EQ(thrown, c.tooLarge) << "bound " << c.bound;
    }
    // A hole counts one byte against the bound: 3 GB of holes and two blocks
    // of the file system's data fit in 64 KiB.
    const std::string sparse = sparseFile();
    const RegularFile file = openRegularFile(sparse);
    TextReader reader;
    ASSERT_TRUE(reader.allocate());
    reader.begin(textSourceOf(file.fd.get(), sparse_ ? 64 * 1024 : 4 * kGiB));
    while (!reader.atEnd(CallSite::current())) reader.readLine(CallSite::current());
}

}  // namespace
}  // namespace halvorin
