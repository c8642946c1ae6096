// Whole inserts and their take-back: the bytes are those of the channels'
// own insert (openAppend, copyLines), a failure leaves the scene as it was
// and nothing beside it, and the cut back happens only to the file the
// insert left.
#include "sysio/scene_insert.hpp"
#include "sysio/channels.hpp"
#include "sysio/text_reader.hpp"
#include "base/posix_file.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

// The helpers and folder_ are public and the helpers const because the case tables hold lambdas
// that take a const SceneInsertTest&. From a test body, which is a derived class, protected
// members could not be reached through such a reference.
class SceneInsertTest : public ::testing::Test {
public:
    void put(const std::string& name, std::string_view bytes) const {
        // Missing parent folders are made first, so a name such as "DEF/SUB.DEF/x" also serves to
        // make SUB.DEF a folder.
        fs::create_directories((folder_.path() / name).parent_path());
        test::writeBytes(folder_.path() / name, bytes);
    }
    std::string contents(const std::string& name) const { return test::readBytes(folder_.path() / name); }
    // The names in the working folder, DEF/ left out.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_.path())) {
            // Whatever else an insert leaves in the folder shows up here, so comparing the result
            // with just "TEMP.POV" also proves that no temporary file stayed behind.
            if (e.path().filename() != "DEF") names.push_back(e.path().filename().string());
        }
        return names;
    }
    InsertedLines insert(std::string_view snippet) const {
        return insertLinesWhole(folder_.string(), "TEMP.POV", ".\\DEF\\" + std::string(snippet));
    }
    struct stat statOf(const std::string& name) const {
        struct stat info {};
        ::stat((folder_.path() / name).c_str(), &info);
        return info;
    }
    // Another program's write of `bytes` at `offset`, over what is there. It
    // waits for the clock to pass the file's change time first, so the
    // edit's time differs on file systems that keep coarse times.
    void editInPlace(const std::string& name, off_t offset, std::string_view bytes) const {
        // The change time (st_ctim) is the one to wait on, because it moves with each write and
        // cannot be set back through utimensat.
        const timespec changed = statOf(name).st_ctim;
        for (;;) {
            timespec now {};
            ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
            // Nanoseconds count only within the same second: from 10.9 s to 11.1 s the nanosecond
            // part falls although time has passed. The coarse clock is read because the finer one
            // could end the wait while coarse file times still stand at the old tick.
            if (now.tv_sec > changed.tv_sec || (now.tv_sec == changed.tv_sec && now.tv_nsec > changed.tv_nsec)) break;
            ::usleep(1000);
        }
        // Opened without O_TRUNC or O_CREAT, so the edit keeps the same file and, when it stays
        // inside the old bytes, the same length. Its times are then what sets it apart.
        const int fd = ::open((folder_.path() / name).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    SceneState stateOf(const std::string& name) const {
        struct stat info {};
        ::stat((folder_.path() / name).c_str(), &info);
        return SceneState::of(info);
    }
    test::TempFolder folder_{"halvorin-insert"};
};

struct BytesCase {
    const char* what;
    std::string scene;  // empty: no TEMP.POV
    std::string snippet;
};

// Each case gives the bytes that the channels' insert gives for the same files.
TEST_F(SceneInsertTest, GivesTheBytesOfTheChannelsInsert) {
    // Literals are split after \x1A because a following hex digit, such as the d of "dropped",
    // would be read as part of the escape. The length 8 in the NUL case takes in the literal's own
    // closing NUL, so that snippet also ends in a NUL after its last line end. In the 128-byte
    // case the 0x1A is byte 1 of 202, well before the tail, which begins at 74.
    const BytesCase cases[] = {
        {"plain lines", "HEADER\r\n", "sphere { 0, 1 }\r\nbox { 0, 1 }\r\n"},
        {"no line end at the end", "HEADER\r\n", "torus { 1, 0.2 }"},
        {"LF-only line ends stay inside one line", "HEADER\r\n", "a\nb\nc\n"},
        {"a lone CR ends a line, NULs are dropped", "HEADER\r\n", std::string("a\rb\0c\r\n", 8)},
        {"a 0x1A ends the snippet", "HEADER\r\n", "kept\r\n\x1A" "dropped\r\n"},
        {"a 0x1A in the header's tail is written over", "HEADER\r\n\x1A" "after\r\n", "obj\r\n"},
        {"a 0x1A before the header's last 128 bytes stays", "A\x1A" + std::string(200, 'h'), "obj\r\n"},
        {"an empty snippet adds nothing", "HEADER\r\n", ""},
        {"no TEMP.POV yet: it is started", "", "obj\r\n"},
    };
    for (const BytesCase& c : cases) {
        // The expected bytes are not typed in: the same scene and snippet go into a second folder,
        // where the channels do the insert. It is new for each case, so no earlier result can leak
        // in.
        test::TempFolder reference("halvorin-insert-ref");
        for (const fs::path& root : {folder_.path(), reference.path()}) {
            // The case before left a TEMP.POV here, and a case with an empty scene writes none, so
            // without this it would start from the old file.
            fs::remove(root / "TEMP.POV");
            fs::create_directories(root / "DEF");
            test::writeBytes(root / "DEF/OBJ.DEF", c.snippet);
            if (!c.scene.empty()) test::writeBytes(root / "TEMP.POV", c.scene);
        }
        Channels channels(reference.string());
        channels.openAppend("TEMP.POV", 1);
        channels.openInput(".\\DEF\\OBJ.DEF", 2);
        channels.copyLines(2, 1);
        channels.closeChannel(2);
        channels.closeChannel(1);
        // Read only after both channels are closed, so that the bytes compared are those of the
        // finished file.
        const std::string expected = test::readBytes(reference.path() / "TEMP.POV");

        const InsertedLines lines = insert("OBJ.DEF");
        EXPECT_BYTES(contents("TEMP.POV"), expected) << c.what;
        EXPECT_EQ(lines.after, stateOf("TEMP.POV")) << c.what;
        EXPECT_EQ(lines.before.size, static_cast<off_t>(c.scene.size())) << c.what;
        // The lines start where the channels' insert began to write.
        const auto start = static_cast<std::size_t>(lines.start);
        // This bound must hold before the substr calls below, as substr throws for a start past
        // the end. The start may lie before the scene's end: where the 0x1A at byte 8 is written
        // over, the bytes differ from there on, so the start can be 8 at most.
        ASSERT_LE(start, c.scene.size()) << c.what;
        EXPECT_EQ(expected.substr(0, start), c.scene.substr(0, start)) << c.what;
        EXPECT_EQ(entries(), std::vector<std::string>{"TEMP.POV"}) << c.what;
    }
}

// A sparse snippet is read by its data: a 3 GB one with a few lines
// inserts them as the same lines with one NUL for each hole would (the text
// rules read a run of NULs as one), and the scene's own holes stay holes.
TEST_F(SceneInsertTest, ASparseSnippetInsertsItsData) {
    // The cast comes before the shift because 3 << 30 does not fit in a 32-bit int.
    constexpr off_t kLength = off_t{3} << 30;
    const fs::path snippet = folder_.path() / "DEF/SPARSE.DEF";
    fs::create_directories(snippet.parent_path());
    // The first hole falls between a CR and its LF, so the line end itself is split by NULs. The
    // last piece is 4 bytes long and starts at kLength - 4, so the file ends in "box" and a lone
    // CR.
    test::writeSparse(snippet, kLength, {{0, "sphere {\r"}, {off_t{1} << 30, "\n0, 1 }\r\n"}, {kLength - 4, "box\r"}});
    if (test::allocatedBytes(snippet) > 1024 * 1024) GTEST_SKIP() << "the file system here keeps no holes";
    // The same text with each hole as one NUL; the blocks the data sits in
    // are NULs after it.
    put("DEF/DENSE.DEF", std::string("sphere {\r\0\n0, 1 }\r\n\0box\r", 24));
    const fs::path header = folder_.path() / "TEMP.POV";
    test::writeSparse(header, off_t{1} << 30, {{0, "HEADER\r\n"}, {(off_t{1} << 30) - 2, "\r\n"}});
    insert("SPARSE.DEF");
    EXPECT_LT(test::allocatedBytes(header), 1024 * 1024) << "the scene's holes were written out";
    // The last 100 bytes are enough: the snippet's text is 24 bytes with its NULs, so the tail
    // holds all of the inserted lines and some of the scene before them. Together with the equal
    // length checked below, this spares reading a gigabyte twice.
    const RegularFile sparse = openRegularFile(header.string());
    std::string tail(100, '\0');
    const off_t length = sparse.info.st_size;
    ASSERT_EQ(preadSome(sparse.fd.get(), tail.data(), 100, length - 100), 100);

    // The scene is laid out again as before, so that both inserts start from the same bytes and
    // their lengths and tails can be compared.
    test::writeSparse(header, off_t{1} << 30, {{0, "HEADER\r\n"}, {(off_t{1} << 30) - 2, "\r\n"}});
    insert("DENSE.DEF");
    const RegularFile dense = openRegularFile(header.string());
    std::string denseTail(100, '\0');
    ASSERT_EQ(dense.info.st_size, length);
    ASSERT_EQ(preadSome(dense.fd.get(), denseTail.data(), 100, dense.info.st_size - 100), 100);
    EXPECT_BYTES(tail, denseTail);
    // Equal tails alone would also pass if neither insert had written its last line. The lone CR
    // after "box" has to come out as CR LF.
    EXPECT_NE(tail.find("box\r\n"), std::string::npos);
}

// One way for an insert to fail: arrange runs once TEMP.POV and DEF/ are there, and number is the
// error that the insert of snippet must stop with.
struct FailureCase {
    const char* what;
    std::function<void(const SceneInsertTest&)> arrange;
    const char* snippet;
    int number;
};

// The files of a failed insert: TEMP.POV as it was, no temporary file beside it.
TEST_F(SceneInsertTest, AFailureStopsWithTheSceneUnchanged) {
    // One byte over the limit, the shortest line that must be refused. The table's lambda captures
    // it by reference, so it has to outlive the loop below.
    const std::string longLine(kLongestLine + 1, 'x');
    const FailureCase cases[] = {
        {"a missing snippet", [](const SceneInsertTest&) {}, "NONE.DEF", FileNotFound},
        {"a line too long, after whole lines",
         [&](const SceneInsertTest& t) { t.put("DEF/LONG.DEF", "fine\r\n" + longLine + "\r\n"); }, "LONG.DEF",
         IllegalFunctionCall},
        {"a snippet name DOS refuses", [](const SceneInsertTest&) {}, "A*B.DEF", BadFileName},
        {"a folder as the snippet", [](const SceneInsertTest& t) { t.put("DEF/SUB.DEF/x", ""); }, "SUB.DEF",
         PathFileAccessError},
    };
    for (const FailureCase& c : cases) {
        put("TEMP.POV", "HEADER\r\nOLD\r\n");
        fs::create_directories(folder_.path() / "DEF");
        c.arrange(*this);
        EXPECT_EQ(test::fatalNumberOf([&] { insert(c.snippet); }), c.number) << c.what;
        EXPECT_BYTES(contents("TEMP.POV"), "HEADER\r\nOLD\r\n") << c.what;
        EXPECT_EQ(entries(), std::vector<std::string>{"TEMP.POV"}) << c.what;
    }
}

TEST_F(SceneInsertTest, AMissingDefFolderIsPathNotFound) {
    put("TEMP.POV", "HEADER\r\n");
    // Here DEF/ itself does not exist. A snippet missing from an existing DEF/ gives FileNotFound
    // instead, as the table above checks.
    EXPECT_EQ(test::fatalNumberOf([&] { insert("OBJ.DEF"); }), PathNotFound);
    EXPECT_BYTES(contents("TEMP.POV"), "HEADER\r\n");
}

TEST_F(SceneInsertTest, ASymbolicLinkAsTheSceneIsRefusedAndNotFollowed) {
    put("OTHER.POV", "MINE\r\n");
    put("DEF/OBJ.DEF", "obj\r\n");
    fs::create_symlink("OTHER.POV", folder_.path() / "TEMP.POV");
    EXPECT_EQ(test::fatalNumberOf([&] { insert("OBJ.DEF"); }), PathFileAccessError);
    EXPECT_BYTES(contents("OTHER.POV"), "MINE\r\n");
    // The link must still be a link: an insert that renamed a new file over it would leave
    // OTHER.POV alone and yet destroy the link.
    EXPECT_TRUE(fs::is_symlink(folder_.path() / "TEMP.POV"));
}

// A disk that fills while the new file is written: the old scene stays.
TEST_F(SceneInsertTest, AFullDiskLeavesTheOldSceneAndNoTemporaryFile) {
    put("TEMP.POV", "HEADER\r\n");
    std::string big;
    while (big.size() < 256 * 1024) big += "sphere { 0, 1 }\r\n";
    put("DEF/BIG.DEF", big);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lowered = saved;
    // Only the soft limit is lowered, so the process may raise it again without special rights. At
    // 64 KiB it stops the write part of the way through a snippet of at least 256 KiB.
    lowered.rlim_cur = 64 * 1024;
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that the insert can report. It is set before the limit is lowered and put back after
    // the limit is restored.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    // The number is kept and checked further down, so that the limit and the handler are restored
    // before any expectation can fail and print.
    const int number = test::fatalNumberOf([&] { insert("BIG.DEF"); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(number, DiskFull);
    EXPECT_BYTES(contents("TEMP.POV"), "HEADER\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"TEMP.POV"});
}

// Three inserts taken back newest first, each to exactly where it began.
TEST_F(SceneInsertTest, CutsBackEachInsertToItsStart) {
    put("TEMP.POV", "HEADER\r\n");
    put("DEF/A.DEF", "a\r\n");
    put("DEF/B.DEF", "b\nb");
    std::vector<InsertedLines> made;
    for (const char* name : {"A.DEF", "B.DEF", "A.DEF"}) made.push_back(insert(name));
    EXPECT_BYTES(contents("TEMP.POV"), "HEADER\r\na\r\nb\nb\r\na\r\n");
    // Only the newest state fits the file on disk, since each insert changed it again. The cuts
    // below carry this one state along, and cutSceneBack updates it to the file it leaves.
    SceneState left = made.back().after;
    for (const char* expected : {"HEADER\r\na\r\nb\nb\r\n", "HEADER\r\na\r\n", "HEADER\r\n"}) {
        // Copied out before pop_back destroys the element. The starts are 8, 11 and 16 in a scene
        // of 19 bytes, so the cuts leave 16, 11 and then 8 bytes.
        const off_t start = made.back().start;
        made.pop_back();
        EXPECT_EQ(cutSceneBack(folder_.string(), "TEMP.POV", left, start), std::nullopt);
        EXPECT_BYTES(contents("TEMP.POV"), expected);
        EXPECT_EQ(left, stateOf("TEMP.POV")) << "the state is the file as the cut left it";
    }
}

// One thing that may happen to TEMP.POV between the insert and the cut, with the reason
// cutSceneBack must return for refusing. A cut that is made returns nullopt instead.
struct RefusalCase {
    const char* what;
    std::function<void(const SceneInsertTest&)> change;
    const char* reason;
    const char* left;  // TEMP.POV afterwards; nullptr: none
};

// TEMP.POV that is no longer the file this run left is never cut.
TEST_F(SceneInsertTest, RefusesToCutAnotherFile) {
    // Offset 8 is where "obj" begins, just after the 8 bytes of "HEADER\r\n". Both files in the
    // rename case are 13 bytes long, so the length cannot tell them apart, and the last case keeps
    // even the bytes, leaving the times as the only sign.
    const RefusalCase cases[] = {
        {"a byte added", [](const SceneInsertTest& t) { t.put("TEMP.POV", "HEADER\r\nobj\r\n!"); },
         "was changed since this run wrote it", "HEADER\r\nobj\r\n!"},
        {"another file of the same length renamed over it",
         [](const SceneInsertTest& t) {
             t.put("NEW.POV", "OTHER!\r\nobj\r\n");
             fs::rename(t.folder_.path() / "NEW.POV", t.folder_.path() / "TEMP.POV");
         },
         "was replaced since this run wrote it", "OTHER!\r\nobj\r\n"},
        {"a symbolic link in its place",
         [](const SceneInsertTest& t) {
             t.put("NEW.POV", "HEADER\r\nobj\r\n");
             fs::remove(t.folder_.path() / "TEMP.POV");
             fs::create_symlink("NEW.POV", t.folder_.path() / "TEMP.POV");
         },
         "was replaced since this run wrote it", "HEADER\r\nobj\r\n"},
        {"removed", [](const SceneInsertTest& t) { fs::remove(t.folder_.path() / "TEMP.POV"); }, "is gone", nullptr},
        {"edited in place, its length kept",
         [](const SceneInsertTest& t) { t.editInPlace("TEMP.POV", 8, "OBJ"); },
         "was changed since this run wrote it", "HEADER\r\nOBJ\r\n"},
        {"edited in place and its modification time set back",
         [](const SceneInsertTest& t) {
             // Taken before the edit, so that it holds the modification time to go back to.
             const struct stat before = t.statOf("TEMP.POV");
             t.editInPlace("TEMP.POV", 8, "OBJ");
             // utimensat takes the access time first and the modification time second. The call
             // itself moves the change time forward, so the edit still shows there.
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ::utimensat(AT_FDCWD, (t.folder_.path() / "TEMP.POV").c_str(), times, 0);
         },
         "was changed since this run wrote it", "HEADER\r\nOBJ\r\n"},
        {"the same bytes written over themselves",
         [](const SceneInsertTest& t) { t.editInPlace("TEMP.POV", 8, "obj"); },
         "was changed since this run wrote it", "HEADER\r\nobj\r\n"},
    };
    for (const RefusalCase& c : cases) {
        // The case before may have left a symbolic link, and put would write through it into
        // NEW.POV. After the "removed" case there is nothing to remove, which fs::remove accepts.
        fs::remove(folder_.path() / "TEMP.POV");
        put("TEMP.POV", "HEADER\r\n");
        put("DEF/OBJ.DEF", "obj\r\n");
        InsertedLines made = insert("OBJ.DEF");
        c.change(*this);
        EXPECT_EQ(cutSceneBack(folder_.string(), "TEMP.POV", made.after, made.start), std::optional<std::string>(c.reason))
            << c.what;
        // Reading follows a symbolic link, so in the link case these are the bytes of NEW.POV,
        // which the refused cut must not have shortened.
        if (c.left) {
            EXPECT_BYTES(contents("TEMP.POV"), c.left) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(folder_.path() / "TEMP.POV")) << c.what;
        }
    }
}

// The bytes an insert writes, without a file: the same text rules.
TEST(SnippetAsInserted, LinesAsTheTextChannelsCopyThem) {
    struct Case {
        std::string snippet;
        std::string inserted;
    };
    // A CR ends a line with or without an LF after it, but an LF alone does not: "a\rb\r" becomes
    // two lines, while "a\nb" stays one. A CR straight after an LF is kept as text, so "a\n\rb" is
    // one line too. The explicit length 5 keeps the text from stopping at its NUL.
    const Case cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\nb\r\n", "a\nb\r\n"},
        {std::string("a\0b\r\n", 5), "ab\r\n"},
        {"a\r\n\x1a" "b\r\n", "a\r\n"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"a\n\rb\r\n", "a\n\rb\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(linesAsInserted(c.snippet), c.inserted) << c.snippet;
    // textBeforeEnd is the part of the rules that deals with 0x1A: the mark and what follows are
    // left out, and the line end before it stays.
    EXPECT_EQ(textBeforeEnd("foot\r\n\x1a" "junk"), "foot\r\n");
}

}  // namespace
}  // namespace halvorin
