// copyLines against the loop it stands for: atEnd, readLine and writeLine
// line by line must leave the same bytes and fail the same way.
#include "sysio/channels.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

// Each test runs in its own temporary folder. The copies are made through real channels and then
// read back as raw bytes, so line ends and control characters count in the comparison.
class CopyLines : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& bytes) const {
        test::writeBytes(dir_ / name, bytes);
    }
    std::string read(const std::string& name) const { return test::readBytes(dir_ / name); }

    // Copies SRC onto target (which starts as `start`) either way; the
    // error number raised, or 0.
    int copy(bool bulk, const std::string& target, const std::string& start) const {
        // Appending keeps what a file already holds, so the target is rewritten first. Without
        // this, the second and third rounds of expectSame would add to the output of the round
        // before.
        write(target, start);
        Channels files(dir_.string());
        try {
            files.openAppend(target, 1);
            files.openInput("SRC", 2);
            if (bulk) {
                files.copyLines(2, 1);
            } else {
                while (files.atEnd(2) == 0) files.writeLine(1, files.readLine(2));
            }
            // Closing stays inside the try block, so an error raised while closing is returned
            // like one raised while copying.
            files.closeChannel(2);
            files.closeChannel(1);
        } catch (const FatalError& e) {
            // A failure can leave both channels open. They are closed before returning because
            // expectSame reads the target even after an error.
            files.closeAll();
            return e.number();
        }
        return 0;
    }

    void expectSame(const std::string& source, const std::string& what) {
        write("SRC", source);
        for (const std::string start : {"", "HEAD\r\n", "HEAD\x1a"}) {
            const int loopError = copy(false, "LOOP", start);
            const int bulkError = copy(true, "BULK", start);
            EXPECT_EQ(bulkError, loopError) << what;
            // The bytes are compared even when both ways failed, so the partial output must match
            // too. EXPECT_TRUE on the comparison keeps a mismatch from printing both files, which
            // can run to some 200000 bytes.
            EXPECT_TRUE(read("BULK") == read("LOOP")) << what << " (target starting " << start.size() << " bytes)";
        }
    }

    // Must stay above dir_, whose initialiser calls folder_.path(); members are initialised in the
    // order they are declared.
    test::TempFolder folder_{"halvorin-copylines"};
    fs::path dir_ = folder_.path();
};

TEST_F(CopyLines, RandomTextsGiveTheSameFile) {
    const std::string alphabet = "ab ,\t\r\n\r\n\r\n\0\x1a";
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // The generator depends on the seed alone, so the seed in a failure message is enough to
        // rebuild the text.
        std::mt19937 random(seed);
        // Lengths that cross the 64 KiB read block and the 512-byte writes.
        const std::size_t length = random() % (seed % 4 == 0 ? 200000u : 3000u);
        std::string text;
        while (text.size() < length) {
            // A draw of 0 from random() % 120 adds a bare CR LF. As a run adds up to 121 bytes,
            // the text can end up to 120 bytes past length.
            if (random() % 8 == 0) {
                text += std::string(random() % 120, 'x') + "\r\n";
            } else {
                const std::size_t pick = random() % (random() % 50 == 0 ? alphabet.size() : alphabet.size() - 1);
                text += alphabet[pick];
            }
        }
        expectSame(text, "seed " + std::to_string(seed));
    }
}

TEST_F(CopyLines, EdgesGiveTheSameFile) {
    struct Case {
        const char* what;
        std::string text;
    };
    // The "end mark" literal is split because \x1ab would be read as one hex escape. "NULs" passes
    // its length, 8, since a plain literal would stop at the first NUL.
    const Case cases[] = {
        {"empty", ""},
        {"no final line end", "one\r\ntwo"},
        {"lone CR", "a\rb\r\n"},
        {"LF then CR", "a\n\rb\r\n"},
        {"end mark", "a\r\n\x1a" "b\r\n"},
        {"NULs", std::string("a\0b\r\n\0\r\n", 8)},
        {"a line just at the limit", std::string(32766, 'm') + "\r\nz\r\n"},
        {"a line past the limit", "first\r\n" + std::string(40000, 'm') + "\r\nlast\r\n"},
        {"a long line without CR LF", std::string(70000, 'q')},
    };
    for (const auto& c : cases) expectSame(c.text, c.what);
}

TEST_F(CopyLines, ChecksItsChannels) {
    write("SRC", "x\r\n");
    Channels files(dir_.string());
    files.openInput("SRC", 2);
    files.openInput("SRC", 3);
    try {
        files.copyLines(2, 3);
        FAIL() << "copied to a reading channel";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.number(), BadFileMode);
    }
    // Channel 2 is still open for reading here, so channel 9, which was never opened, is the one
    // at fault.
    try {
        files.copyLines(2, 9);
        FAIL() << "copied to a closed channel";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.number(), BadFileNameOrNumber);
    }
}

}  // namespace
}  // namespace halvorin
