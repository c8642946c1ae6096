// PCXSHOW end to end: the real viewer in tmux at 80x25, its picture, its
// ways out (a key, the timeout, a signal) and its one-line errors.
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace halvorin::e2e {
namespace {

using namespace std::chrono_literals;

const std::string viewer = PCXSHOW_BINARY;

// A 2x2 paletted picture, the splash picture's format: index 1 (red) on top,
// index 2 (blue) below; drawn as 50x50 pixels in columns 16 to 65.
std::vector<char> redOverBlue() {
    std::vector<char> file(128, 0);
    file[0] = 0x0A;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    file[8] = 1;   // xMax
    file[10] = 1;  // yMax
    file[65] = 1;
    file[66] = 2;  // bytes per line
    for (const char byte : {'\xC2', '\x01', '\xC2', '\x02'}) {
        file.push_back(byte);
    }
    file.push_back(0x0C);
    std::vector<char> palette(768, 0);
    palette[3] = '\xFF';
    palette[8] = '\xFF';
    file.insert(file.end(), palette.begin(), palette.end());
    return file;
}

class PcxShowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("pcxshow_e2e_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        write("PICTURE.PCX", redOverBlue());
        write("BAD.PCX", {'P', 'K', 3, 4});
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void write(const std::string& name, const std::vector<char>& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Runs the script in the pane with the terminal settings saved before and
    // after it in BEFORE and AFTER; VIEWER names the program.
    TmuxOptions options(const std::string& script, const std::string& colorterm = "") const {
        return TmuxOptions{{"sh", "-c", "stty -g > BEFORE; " + script + "; s=$?; stty -g > AFTER; exit $s"},
                           dir_,
                           {{"VIEWER", viewer}, {"COLORTERM", colorterm}}};
    }

    // The frame is drawn row by row from the top: its last cell shown means
    // the whole picture is (a cell in the middle could be caught with the
    // rows below it still on the way).
    static bool pictureShown(const Screen& screen) { return screen.at(25, 65).glyph == "\u2580"; }

    // The screen and terminal as the viewer found them: blank, default
    // colours, the cursor at home and shown, the same terminal settings.
    void expectGivenBack(const Screen& screen) const {
        EXPECT_EQ(screen.cursor, (CursorState{1, 1, true})) << screen.dump();
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                ASSERT_EQ(screen.at(row, column), Cell{}) << row << "," << column << "\n" << screen.dump();
            }
        }
        EXPECT_EQ(read("AFTER"), read("BEFORE"));
    }

    std::filesystem::path dir_;
};

TEST_F(PcxShowEndToEnd, DrawsHalfBlocksInPaletteColoursThenAKeyClears) {
    TmuxSession session(options("\"$VIEWER\" PICTURE.PCX"));
    const Screen shown = session.waitFor("the picture", pictureShown);
    struct Expect {
        int row;
        int column;
        Cell cell;
    };
    for (const Expect& e : {Expect{1, 16, {"\u2580", 196, 196}}, {12, 65, {"\u2580", 196, 196}},
                           {13, 16, {"\u2580", 196, 21}}, {13, 65, {"\u2580", 196, 21}},
                           {14, 40, {"\u2580", 21, 21}}, {25, 65, {"\u2580", 21, 21}},
                           {1, 15, {}}, {13, 66, {}}, {25, 1, {}}}) {
        EXPECT_EQ(shown.at(e.row, e.column), e.cell) << e.row << "," << e.column << "\n" << shown.dump();
    }
    EXPECT_FALSE(shown.cursor.visible);

    session.sendKeys({"Up"});
    EXPECT_EQ(session.waitForExit(), 0);
    expectGivenBack(session.capture());
}

TEST_F(PcxShowEndToEnd, TrueColourWhenColortermSaysSo) {
    TmuxSession session(options("\"$VIEWER\" PICTURE.PCX", "truecolor"));
    const Screen shown = session.waitFor("the picture", pictureShown);
    EXPECT_EQ(shown.at(13, 40), (Cell{"\u2580", kTrueColour, kTrueColour})) << shown.dump();
    session.sendKeys({"Enter"});
    EXPECT_EQ(session.waitForExit(), 0);
}

TEST_F(PcxShowEndToEnd, KeyIsConsumedWholeAndCtrlCIsJustAKey) {
    // After the viewer, whatever is left of the key would be read here.
    TmuxSession session(options("\"$VIEWER\" PICTURE.PCX; v=$?; stty raw -echo min 0 time 3; "
                                "dd bs=64 count=1 2>/dev/null | od -An -tx1 > LEFT; exit $v"));
    session.waitFor("the picture", pictureShown);
    session.sendKeys({"F5"});
    EXPECT_EQ(session.waitForExit(), 0);
    EXPECT_EQ(read("LEFT"), "");

    TmuxSession interrupted(options("\"$VIEWER\" PICTURE.PCX"));
    interrupted.waitFor("the picture", pictureShown);
    interrupted.sendHex("03");
    EXPECT_EQ(interrupted.waitForExit(), 0);
}

TEST_F(PcxShowEndToEnd, EndsByItselfWithoutAKey) {
    TmuxSession session(options("\"$VIEWER\" PICTURE.PCX"));
    session.waitFor("the picture", pictureShown);
    EXPECT_EQ(session.waitForExit(30s), 0);
    expectGivenBack(session.capture());
}

TEST_F(PcxShowEndToEnd, TerminationSignalGivesTheTerminalBack) {
    // The braces keep the shell's own "Terminated" off the screen.
    TmuxSession session(options("{ sh -c 'echo $$ > VIEWER_PID; exec \"$VIEWER\" PICTURE.PCX'; } 2>/dev/null"));
    session.waitFor("the picture", pictureShown);
    ASSERT_EQ(::kill(std::stoi(read("VIEWER_PID")), SIGTERM), 0);
    EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
    expectGivenBack(session.capture());
}

TEST_F(PcxShowEndToEnd, BadFilesGiveOneLineAndStatusOne) {
    struct Case {
        const char* file;
        const char* line;
    };
    for (const Case c : {Case{"BAD.PCX", "PCXSHOW: BAD.PCX: not a PCX file"},
                         {"NONE.PCX", "PCXSHOW: NONE.PCX: No such file or directory"}}) {
        TmuxSession session(options(std::string("\"$VIEWER\" ") + c.file));
        EXPECT_EQ(session.waitForExit(), 1) << c.file;
        const Screen screen = session.capture();
        EXPECT_EQ(screen.row(1), std::string(c.line) + std::string(80 - std::string(c.line).size(), ' '))
            << screen.dump();
        EXPECT_EQ(screen.row(2), std::string(80, ' ')) << screen.dump();
        EXPECT_EQ(screen.cursor, (CursorState{2, 1, true})) << screen.dump();
        EXPECT_EQ(read("AFTER"), read("BEFORE")) << c.file;
    }
}

// Without a terminal on standard output nothing is drawn or awaited; the
// file is still checked. Wrong usage is status 2.
TEST_F(PcxShowEndToEnd, RedirectedOutputOnlyChecksTheFile) {
    struct Case {
        std::string arguments;
        int status;
        std::string output;
    };
    for (const Case& c : {Case{"PICTURE.PCX", 0, ""},
                          {"BAD.PCX", 1, "PCXSHOW: BAD.PCX: not a PCX file\n"},
                          {"", 2, "usage: PCXSHOW file.pcx\n"},
                          {"PICTURE.PCX BAD.PCX", 2, "usage: PCXSHOW file.pcx\n"}}) {
        const std::string command = "cd '" + dir_.string() + "' && '" + viewer + "' " + c.arguments +
                                    " < /dev/null > OUT 2>&1";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << c.arguments;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.arguments;
        EXPECT_EQ(read("OUT"), c.output) << c.arguments;
    }
}

}  // namespace
}  // namespace halvorin::e2e
