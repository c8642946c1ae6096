// The channel table: reading lines and numbers, the end of the text, the
// appending rules, the 512-byte writes, channel and mode faults, host failures.
#include "sysio/channels.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

using test::showBytes;
using test::fatalNumberOf;

// For death tests: runs the operation in the child and leaves with status 0,
// printing the report line of a failure to stderr.
template <typename Operation>
[[noreturn]] void runAndReport(Operation&& operation) {
    try {
        operation();
    } catch (const FatalError& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    std::exit(0);
}

// A file-size limit for the scope (SIGXFSZ ignored meanwhile): a write past
// it fails as on a full disk. Only the soft limit is lowered, so it comes back.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &old_);
        const rlimit lowered{bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

class ChannelsTest : public ::testing::Test {
protected:
    void SetUp() override { ::chmod(root_.c_str(), 0755); }

    void put(const std::string& hostName, std::string_view bytes) const {
        fs::create_directories((fs::path(root_) / hostName).parent_path());
        test::writeBytes(fs::path(root_) / hostName, bytes);
    }
    std::string contents(const std::string& hostName) const { return test::readBytes(fs::path(root_) / hostName); }
    std::uintmax_t sizeOf(const std::string& hostName) const { return fs::file_size(fs::path(root_) / hostName); }

    // Every line of a file read as insertSnippet reads it: while not at the end.
    std::vector<std::string> allLines(std::string_view bytes) {
        put("IN.TXT", bytes);
        Channels channels(root_);
        channels.openInput("IN.TXT", 2);
        std::vector<std::string> lines;
        while (channels.atEnd(2) == 0) lines.push_back(channels.readLine(2));
        EXPECT_EQ(fatalNumberOf([&] { channels.readLine(2); }), InputPastEndOfFile) << showBytes(bytes);
        return lines;
    }

    test::TempFolder folder_{"halvorin-channels"};
    std::string root_ = folder_.string();
};

TEST_F(ChannelsTest, ReadsLinesInTheTextConvention) {
    using Lines = std::vector<std::string>;
    struct Case { std::string bytes; Lines lines; };
    const std::vector<Case> cases{
        {"A\rB\r\n", {"A", "B"}},
        {"A\nB\r\n", {"A\nB"}},
        {"first\r\nlast", {"first", "last"}},
        {"A\r\n\x1A", {"A"}},
        {"A\r\n\x1Amore\r\nlines\r\n", {"A"}},
        {"A\x1A" "B", {"A"}},
        {"", {}},
        {"\x1A", {}},
        {std::string("A\0B\0\r\n", 6), {"AB"}},
        {"A\n\rB\r", {"A\n\rB"}},         // a CR right after an LF belongs to the line
        {"A\n\r\rB", {"A\n\r", "B"}},
        {std::string("A\n\0\rB", 5), {"A\n\rB"}},  // a dropped NUL does not part them
        {"\r\n\r\n", {"", ""}},
        {"A\r\rB", {"A", "", "B"}},
        {"A\n\r\n", {"A\n\r\n"}},
        {"A\r\x1A\n", {"A"}},
        {"\n", {"\n"}},
        // Special bytes deep inside long runs of ordinary ones.
        {"abcdefghijklmnop\x1Aqrstuvwxyz0123\r\n", {"abcdefghijklmnop"}},
        {std::string("abcdefghijklmnopq\0rstuvwxyz0123456789\r\n", 38), {"abcdefghijklmnopqrstuvwxyz0123456789"}},
        {"abcdefghijklmnopqr\rstuvwxyz0123456789\nABCDEFGHIJ\r\n", {"abcdefghijklmnopqr", "stuvwxyz0123456789\nABCDEFGHIJ"}},
    };
    for (const Case& c : cases) EXPECT_EQ(allLines(c.bytes), c.lines) << showBytes(c.bytes);
}

TEST_F(ChannelsTest, LinesAcrossTheReadBlock) {
    // The bytes "A LF CR B CR LF C" put at every place around the 64 KiB
    // boundary of the read block.
    const std::string filler = std::string(98, 'x') + "\r\n";
    for (int shift = 0; shift <= 8; ++shift) {
        std::string bytes;
        for (int i = 0; i < 655; ++i) bytes += filler;
        bytes += std::string(static_cast<std::size_t>(34 - shift), 'y') + "\r\n";
        ASSERT_EQ(bytes.size(), 65536u - static_cast<unsigned>(shift));
        bytes += "A\n\rB\r\nC";
        const auto lines = allLines(bytes);
        ASSERT_EQ(lines.size(), 658u) << shift;
        EXPECT_EQ(lines[656], "A\n\rB") << shift;
        EXPECT_EQ(lines[657], "C") << shift;
    }
}

TEST_F(ChannelsTest, LongestLine) {
    EXPECT_EQ(allLines(std::string(32766, 'a') + "\r\nb"), (std::vector<std::string>{std::string(32766, 'a'), "b"}));
    put("LONG.TXT", std::string(32767, 'a') + "\r\n");
    Channels channels(root_);
    channels.openInput("LONG.TXT", 1);
    EXPECT_EQ(fatalNumberOf([&] { channels.readLine(1); }), IllegalFunctionCall);
}

TEST_F(ChannelsTest, BigFileReadsBackWhole) {
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; bytes.size() < 3'000'000; ++i) {
        expected.push_back(std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26)));
        bytes += expected.back() + "\r\n";
    }
    EXPECT_EQ(allLines(bytes), expected);
}

TEST_F(ChannelsTest, ReadsNumbersThenTheRestOfTheLine) {
    struct Case { std::string bytes; float number; std::optional<std::string> next; };  // nullopt: at the end
    const std::vector<Case> cases{
        {"12\r\nsecond\r\n", 12.0f, "second"},
        {"12 items\r\n", 12.0f, "items"},
        {"12,\r\nX\r\n", 12.0f, ""},
        {"12abc\r\nX\r\n", 12.0f, "X"},
        {"\r\nX\r\n", 0.0f, "X"},
        {"   3.7\r\n", 3.7f, std::nullopt},
        {"-5", -5.0f, std::nullopt},
        {"12   ,rest", 12.0f, "rest"},
        {"12  \r\nX", 12.0f, "X"},
        {"12 \rX", 12.0f, "X"},
        {"12 x,y", 12.0f, "x,y"},
        {"1\n2\r\nX", 12.0f, "X"},          // an LF stays in the field and is ignored
        {"1\n\r2,X", 12.0f, "X"},           // a CR after an LF of the field does not end it
        {"1\n\r\r2", 1.0f, "2"},
        {std::string("1\0" "2 X", 5), 12.0f, "X"},
        {"\n\t7,X", 7.0f, "X"},
        {"12\x1A" "34", 12.0f, std::nullopt},
        {"12 \x1A", 12.0f, std::nullopt},
        {"&HFF\r\n", 255.0f, std::nullopt},
        {"1E3,", 1000.0f, std::nullopt},
        {"5\r\r\n", 5.0f, ""},
    };
    for (const Case& c : cases) {
        put("IN.TXT", c.bytes);
        Channels channels(root_);
        channels.openInput("in.txt", 1);
        EXPECT_EQ(channels.readNumber(1), c.number) << showBytes(c.bytes);
        if (c.next) {
            EXPECT_EQ(channels.readLine(1), *c.next) << showBytes(c.bytes);
        } else {
            EXPECT_EQ(channels.atEnd(1), -1) << showBytes(c.bytes);
        }
    }
}

TEST_F(ChannelsTest, ReadsSeveralNumbersFromOneLine) {
    put("IN.TXT", "5,6 7 , 8\r\n9");
    Channels channels(root_);
    channels.openInput("IN.TXT", 1);
    for (const float expected : {5.0f, 6.0f, 7.0f, 8.0f, 9.0f}) EXPECT_EQ(channels.readNumber(1), expected);
    EXPECT_EQ(channels.atEnd(1), -1);
}

TEST_F(ChannelsTest, NumberFailures) {
    struct Case { std::string bytes; int failure; };
    for (const Case& c : {Case{"", InputPastEndOfFile}, {"    ", InputPastEndOfFile},
                          {"  \x1A" "5", InputPastEndOfFile}, {"1E39\r\n", Overflow}, {"1.5%", TypeMismatch},
                          {"40000%", TypeMismatch}}) {
        put("IN.TXT", c.bytes);
        Channels channels(root_);
        channels.openInput("IN.TXT", 1);
        EXPECT_EQ(fatalNumberOf([&] { channels.readNumber(1); }), c.failure) << showBytes(c.bytes);
    }
}

TEST_F(ChannelsTest, EndOfTextStaysSetAndIsNeverConsumed) {
    put("IN.TXT", "A\r\n\x1A" "B\r\n");
    Channels channels(root_);
    channels.openInput("IN.TXT", 1);
    channels.openInput("IN.TXT", 2);
    EXPECT_EQ(channels.readLine(1), "A");
    EXPECT_EQ(channels.atEnd(1), -1);
    EXPECT_EQ(channels.atEnd(1), -1);
    EXPECT_EQ(fatalNumberOf([&] { channels.readNumber(1); }), InputPastEndOfFile);
    // The other channel has its own position.
    EXPECT_EQ(channels.atEnd(2), 0);
    EXPECT_EQ(channels.readLine(2), "A");
    channels.closeChannel(1);
    channels.openInput("IN.TXT", 1);
    EXPECT_EQ(channels.readLine(1), "A");
}

TEST_F(ChannelsTest, AppendingStartsAtTheEndOfTheText) {
    struct Case { std::string before; std::string after; };
    std::string twoHundred(200, 'x');
    twoHundred[10] = '\x1A';
    std::string marks(300, 'y');
    marks[250] = '\x1A';
    marks[260] = '\x1A';
    const std::string marksAfter = marks.substr(0, 250) + "Q\r\n";
    const std::vector<Case> cases{
        {"ABC\x1A", "ABCQ\r\n"},
        {"ABC\x1AXYZW", "ABCQ\r\n"},  // the bytes after the 0x1A are dropped
        {"ABC\x1AXYZWXYZW", "ABCQ\r\n"},
        {"", "Q\r\n"},
        {"line\r\n", "line\r\nQ\r\n"},
        {twoHundred, twoHundred + "Q\r\n"},  // its 0x1A lies before the last 128 bytes
        {marks, marksAfter},
        {"\x1A", "Q\r\n"},
    };
    for (const Case& c : cases) {
        put("TEMP.POV", c.before);
        Channels channels(root_);
        channels.openAppend("TEMP.POV", 1);
        channels.writeLine(1, "Q");
        channels.closeChannel(1);
        EXPECT_EQ(contents("TEMP.POV"), c.after) << showBytes(c.before);
    }
}

TEST_F(ChannelsTest, AppendingCreatesAMissingFileUnderItsFormedName) {
    Channels channels(root_);
    channels.openAppend("new.pov", 1);
    channels.writeLine(1, "");
    channels.writeLine(1, std::string("a\x1A" "b\0c", 5));
    channels.closeChannel(1);
    EXPECT_EQ(contents("NEW.POV"), std::string("\r\na\x1A" "b\0c\r\n", 9));
    EXPECT_FALSE(fs::exists(fs::path(root_) / "new.pov"));
}

// Folders on the way are found in any letter case, the file appended to only
// under exactly its formed name: a user's Temp.Pov is not the working file.
TEST_F(ChannelsTest, AppendingTakesOnlyTheFileOfExactlyItsName) {
    put("def/Temp.Pov", "old\r\n");
    put("temp.pov", "my work\r\n");
    Channels channels(root_);
    channels.openAppend(".\\DEF\\TEMP.POV", 1);
    channels.writeLine(1, "new");
    channels.closeChannel(1);
    channels.openAppend("temp.pov", 1);
    channels.writeLine(1, "scene");
    channels.closeChannel(1);
    EXPECT_EQ(contents("def/TEMP.POV"), "new\r\n");
    EXPECT_EQ(contents("def/Temp.Pov"), "old\r\n");
    EXPECT_EQ(contents("TEMP.POV"), "scene\r\n");
    EXPECT_EQ(contents("temp.pov"), "my work\r\n");
}

TEST_F(ChannelsTest, WritesInPiecesOf512Bytes) {
    Channels channels(root_);
    channels.openAppend("OUT.TXT", 1);
    channels.writeLine(1, std::string(509, 'a'));  // 511 bytes pending, none written
    EXPECT_EQ(sizeOf("OUT.TXT"), 0u);
    channels.writeLine(1, "b");  // b is the 512th byte; the CR after it sends the first 512
    EXPECT_EQ(sizeOf("OUT.TXT"), 512u);
    channels.writeLine(1, std::string(1500, 'c'));  // 2 + 1502 more: 1024 written
    EXPECT_EQ(sizeOf("OUT.TXT"), 1536u);
    channels.closeChannel(1);
    EXPECT_EQ(contents("OUT.TXT"), std::string(509, 'a') + "\r\nb\r\n" + std::string(1500, 'c') + "\r\n");
}

TEST_F(ChannelsTest, SignalFlushWritesPendingBytesAndChangesNothing) {
    put("IN.TXT", "in\r\n");
    Channels channels(root_);
    channels.openAppend("OUT.TXT", 1);
    channels.openInput("IN.TXT", 2);
    channels.writeLine(1, "one");
    channels.flushForSignal();
    EXPECT_EQ(contents("OUT.TXT"), "one\r\n");
    channels.flushForSignal();
    channels.writeLine(1, "two");
    channels.closeChannel(1);
    EXPECT_EQ(contents("OUT.TXT"), "one\r\ntwo\r\n");
}

Channels* gSignalChannels = nullptr;

void flushAndLeave(int) {
    gSignalChannels->flushForSignal();
    _exit(7);
}

TEST_F(ChannelsTest, SignalHandlerGetsPendingOutputToDisk) {
    EXPECT_EXIT(
        {
            Channels channels(root_);
            gSignalChannels = &channels;
            std::signal(SIGTERM, flushAndLeave);
            channels.openAppend("OUT.TXT", 1);
            channels.writeLine(1, std::string(600, 'z'));
            std::raise(SIGTERM);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(contents("OUT.TXT"), std::string(600, 'z') + "\r\n");
}

TEST_F(ChannelsTest, CloseAllWritesEveryChannelAndSwallowsFailures) {
    {
        Channels full(root_);
        full.openAppend("FULL.TXT", 3);
        full.writeLine(3, "lost");
        const FileSizeLimit noRoom(0);  // the write at the close fails
        full.closeAll();
        EXPECT_EQ(fatalNumberOf([&] { full.writeLine(3, "x"); }), BadFileNameOrNumber);
    }

    put("IN.TXT", "in\r\n");
    Channels channels(root_);
    channels.openAppend("A.TXT", 1);
    channels.openAppend("B.TXT", 255);
    channels.openInput("IN.TXT", 2);
    channels.writeLine(1, "a");
    channels.writeLine(255, "b");
    channels.closeAll();
    EXPECT_EQ(contents("A.TXT"), "a\r\n");
    EXPECT_EQ(contents("B.TXT"), "b\r\n");
    channels.openInput("A.TXT", 1);  // every channel is free again
    channels.openInput("B.TXT", 255);
    channels.openAppend("C.TXT", 2);
}

TEST_F(ChannelsTest, ChannelAndModeFaults) {
    put("IN.TXT", "x\r\n");
    Channels channels(root_);
    channels.openInput("IN.TXT", 1);
    channels.openAppend("OUT.TXT", 2);
    struct Case { const char* what; std::function<void()> operation; int failure; };
    const std::vector<Case> cases{
        {"readLine of a free channel", [&] { channels.readLine(3); }, BadFileNameOrNumber},
        {"readLine of channel 0", [&] { channels.readLine(0); }, BadFileNameOrNumber},
        {"readNumber of channel 256", [&] { channels.readNumber(256); }, BadFileNameOrNumber},
        {"readLine of an appending channel", [&] { channels.readLine(2); }, InputPastEndOfFile},
        {"readNumber of an appending channel", [&] { channels.readNumber(2); }, InputPastEndOfFile},
        {"atEnd of a free channel", [&] { channels.atEnd(3); }, BadFileNameOrNumber},
        {"atEnd of an appending channel", [&] { channels.atEnd(2); }, BadFileMode},
        {"writeLine of a reading channel", [&] { channels.writeLine(1, "x"); }, BadFileMode},
        {"writeLine of a free channel", [&] { channels.writeLine(3, "x"); }, BadFileNameOrNumber},
        {"writeLine of channel -1", [&] { channels.writeLine(-1, "x"); }, BadFileNameOrNumber},
        {"openInput on channel 0", [&] { channels.openInput("IN.TXT", 0); }, BadFileNameOrNumber},
        {"openAppend on channel 256", [&] { channels.openAppend("X.TXT", 256); }, BadFileNameOrNumber},
        {"openInput on an open channel", [&] { channels.openInput("IN.TXT", 2); }, FileAlreadyOpen},
        {"openAppend on an open channel", [&] { channels.openAppend("X.TXT", 1); }, FileAlreadyOpen},
        {"openAppend of a file read elsewhere", [&] { channels.openAppend(".\\in.txt", 3); }, FileAlreadyOpen},
        {"openAppend of a file appended elsewhere", [&] { channels.openAppend("C:/OUT.TXT", 3); }, FileAlreadyOpen},
        {"an empty name, before the channel", [&] { channels.openInput("", 0); }, BadFileNameOrNumber},
        {"a bad name, before the channel", [&] { channels.openAppend("A*", 1); }, BadFileName},
        {"another drive", [&] { channels.openInput("D:IN.TXT", 3); }, DeviceUnavailable},
    };
    for (const Case& c : cases) EXPECT_EQ(fatalNumberOf(c.operation), c.failure) << c.what;
    channels.openInput("IN.TXT", 3);  // one file may be read on two channels
    channels.closeChannel(4);
    channels.closeChannel(0);
    channels.closeChannel(300);
    EXPECT_EQ(channels.readLine(3), "x");
}

TEST_F(ChannelsTest, HostFailures) {
    put("DEF/BOX.DEF", "box\r\n");
    put("PLAIN.TXT", "");
    Channels channels(root_);
    struct Case { const char* what; std::function<void()> operation; int failure; };
    const std::vector<Case> cases{
        {"a missing file", [&] { channels.openInput("MISSING.TXT", 1); }, FileNotFound},
        {"a missing snippet", [&] { channels.openInput(".\\DEF\\NONE.DEF", 1); }, FileNotFound},
        {"a missing folder", [&] { channels.openInput(".\\NODIR\\BOX.DEF", 1); }, PathNotFound},
        {"a file as a folder", [&] { channels.openInput("PLAIN.TXT\\X", 1); }, PathNotFound},
        {"a folder read", [&] { channels.openInput("DEF", 1); }, PathFileAccessError},
        {"the root read", [&] { channels.openInput("C:\\", 1); }, PathFileAccessError},
        {"a folder appended", [&] { channels.openAppend("def", 1); }, PathFileAccessError},
        {"appending in a missing folder", [&] { channels.openAppend("NODIR\\X.TXT", 1); }, PathNotFound},
    };
    for (const Case& c : cases) EXPECT_EQ(fatalNumberOf(c.operation), c.failure) << c.what;
    channels.openInput(".\\def\\box.def", 1);  // nothing was left open by the failures
    EXPECT_EQ(channels.readLine(1), "box");
}

TEST_F(ChannelsTest, AFullDiskStopsTheWriteThatFails) {
    Channels channels(root_);
    channels.openAppend("FULL.TXT", 1);
    const FileSizeLimit noRoom(0);  // not one byte fits
    channels.writeLine(1, std::string(510, 'x'));  // 512 pending
    EXPECT_EQ(fatalNumberOf([&] { channels.writeLine(1, "more"); }), DiskFull);
    EXPECT_EQ(fatalNumberOf([&] { channels.closeChannel(1); }), DiskFull);
    EXPECT_EQ(fatalNumberOf([&] { channels.closeChannel(1); }), 0) << "the channel is free after a failed close";
}

TEST_F(ChannelsTest, FileSizeLimitIsADiskFull) {
    EXPECT_EXIT(
        runAndReport([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            Channels channels(root_);
            channels.openAppend("BIG.TXT", 1);
            for (int i = 0; i < 10; ++i) channels.writeLine(1, std::string(200, 'x'));
        }),
        ::testing::ExitedWithCode(0), "Disk full in module HALVORIN");
}

TEST_F(ChannelsTest, TooManyOpenFiles) {
    put("IN.TXT", "x");
    EXPECT_EXIT(
        runAndReport([&] {
            Channels channels(root_);
            const rlimit limit{8, 8};
            setrlimit(RLIMIT_NOFILE, &limit);
            for (int channel = 1; channel <= 20; ++channel) channels.openInput("IN.TXT", channel);
        }),
        ::testing::ExitedWithCode(0), "Too many files in module HALVORIN");
}

TEST_F(ChannelsTest, UnreadableFileForAnUnprivilegedUser) {
    put("SECRET.TXT", "x");
    ::chmod((fs::path(root_) / "SECRET.TXT").c_str(), 0);
    EXPECT_EXIT(
        runAndReport([&] {
            if (geteuid() == 0 && setuid(65534) != 0) std::exit(1);
            Channels channels(root_);
            channels.openInput("SECRET.TXT", 1);
        }),
        ::testing::ExitedWithCode(0), "Path/File access error in module HALVORIN");
}

// However a name reaches the file that a channel appends to (another letter
// case, "..", a symbolic link, a hard link, a folder that is a link), it is
// the same file: reading it or appending to it again is "File already open",
// and the refused opens change nothing.
TEST_F(ChannelsTest, TheFileAppendedToIsAlreadyOpenByEveryName) {
    put("OUT.TXT", "kept\r\n");
    put("DEF/BOX.DEF", "box\r\n");
    fs::create_symlink("../OUT.TXT", fs::path(root_) / "DEF/LINK.DEF");
    fs::create_hard_link(fs::path(root_) / "OUT.TXT", fs::path(root_) / "HARD.TXT");
    fs::create_directory_symlink(".", fs::path(root_) / "HERE");
    Channels channels(root_);
    channels.openAppend("OUT.TXT", 1);
    channels.writeLine(1, "pending");
    // Appending never goes through a link at all.
    struct Case { const char* name; int appendFailure; };
    for (const Case c : {Case{"out.txt", FileAlreadyOpen}, {".\\DEF\\..\\OUT.TXT", FileAlreadyOpen},
                         {".\\DEF\\LINK.DEF", PathFileAccessError}, {"HARD.TXT", FileAlreadyOpen},
                         {"HERE\\OUT.TXT", FileAlreadyOpen}}) {
        EXPECT_EQ(fatalNumberOf([&] { channels.openInput(c.name, 2); }), FileAlreadyOpen) << "read " << c.name;
        EXPECT_EQ(fatalNumberOf([&] { channels.openAppend(c.name, 2); }), c.appendFailure) << "appended " << c.name;
    }
    channels.openInput(".\\DEF\\BOX.DEF", 2);  // channel 2 is still free, and another file may be read
    EXPECT_EQ(channels.readLine(2), "box");
    channels.closeChannel(2);
    channels.closeChannel(1);
    EXPECT_EQ(contents("OUT.TXT"), "kept\r\npending\r\n");

    // Without an appending channel one file may be read on several, by any name.
    channels.openInput("OUT.TXT", 1);
    channels.openInput(".\\DEF\\LINK.DEF", 2);
    channels.openInput("HARD.TXT", 3);
    EXPECT_EQ(channels.readLine(2), "kept");
    EXPECT_EQ(fatalNumberOf([&] { channels.openAppend("HERE\\OUT.TXT", 4); }), FileAlreadyOpen);
}

// Only regular files are opened. A FIFO without a writer would hold the open
// for ever and /dev/zero would be read for ever: each is refused at once with
// "Path/File access error" (in a child that an alarm ends, should it wait).
TEST_F(ChannelsTest, OnlyRegularFilesAreOpened) {
    ASSERT_EQ(::mkfifo((fs::path(root_) / "FIFO").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", fs::path(root_) / "ZERO");
    fs::create_symlink("/dev/null", fs::path(root_) / "NULL");
    fs::create_symlink("FIFO", fs::path(root_) / "TOFIFO");
    fs::create_directory(fs::path(root_) / "FOLDER");
    struct Case { const char* name; bool append; };
    for (const Case c : {Case{"FIFO", false}, {"ZERO", false}, {"NULL", false}, {"TOFIFO", false},
                         {"FOLDER", false}, {"FIFO", true}, {"FOLDER", true}}) {
        EXPECT_EXIT(runAndReport([&] {
                        ::alarm(10);
                        Channels channels(root_);
                        if (c.append) channels.openAppend(c.name, 1);
                        else channels.openInput(c.name, 1);
                    }),
                    ::testing::ExitedWithCode(0), "Path/File access error in module HALVORIN")
            << c.name << (c.append ? " appended" : " read");
    }
}

// A symbolic link is followed for reading, never for appending: the file
// behind it keeps its bytes, a dangling link makes no file.
TEST_F(ChannelsTest, AppendingNeverGoesThroughALink) {
    put("REAL.TXT", "real\r\n");
    fs::create_symlink("REAL.TXT", fs::path(root_) / "LINK.TXT");
    fs::create_symlink("GONE.TXT", fs::path(root_) / "DANGLING.TXT");
    Channels channels(root_);
    channels.openInput("LINK.TXT", 2);
    EXPECT_EQ(channels.readLine(2), "real");
    channels.closeChannel(2);
    EXPECT_EQ(fatalNumberOf([&] { channels.openAppend("LINK.TXT", 1); }), PathFileAccessError);
    EXPECT_EQ(fatalNumberOf([&] { channels.openAppend("DANGLING.TXT", 1); }), PathFileAccessError);
    EXPECT_EQ(contents("REAL.TXT"), "real\r\n");
    EXPECT_FALSE(fs::exists(fs::path(root_) / "GONE.TXT"));
    channels.openAppend("REAL.TXT", 1);  // nothing was left open by the failures
    channels.writeLine(1, "more");
    channels.closeChannel(1);
    EXPECT_EQ(contents("REAL.TXT"), "real\r\nmore\r\n");
}

}  // namespace
}  // namespace halvorin
