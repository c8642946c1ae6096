// Tests of the terminal modes: whatever the start sets, the finish, the
// hand-over to a command and the restore a signal sends all undo; what the
// hand-over undid, the take-back sets again.
#include "console/console.hpp"
#include "console/terminal_modes.hpp"
#include "console/terminal_writer.hpp"
#include "support/fake_terminal.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace halvorin {
namespace {

// The control sequences in the bytes: ESC [, the parameter bytes, the final byte.
struct Sequence {
    std::string parameters;
    char final;
};

std::vector<Sequence> sequences(const std::string& bytes) {
    std::vector<Sequence> found;
    for (auto at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
        std::size_t end = at + 2;
        while (end < bytes.size() && (bytes[end] == '?' || bytes[end] == ';' || (bytes[end] >= '0' && bytes[end] <= '9'))) {
            ++end;
        }
        if (end < bytes.size()) found.push_back({bytes.substr(at + 2, end - at - 2), bytes[end]});
    }
    return found;
}

// The DEC private modes in the bytes, with the value each is set to last.
std::map<int, char> privateModes(const std::string& bytes) {
    std::map<int, char> modes;
    for (const Sequence& s : sequences(bytes)) {
        if (s.parameters.size() > 1 && s.parameters[0] == '?' && (s.final == 'h' || s.final == 'l')) {
            modes[std::stoi(s.parameters.substr(1))] = s.final;
        }
    }
    return modes;
}

bool setsRegion(const std::string& bytes) {
    for (const Sequence& s : sequences(bytes)) {
        if (s.final == 'r' && s.parameters.find(';') != std::string::npos) return true;
    }
    return false;
}

bool setsColours(const std::string& bytes) {
    for (const Sequence& s : sequences(bytes)) {
        if (s.final == 'm') return true;
    }
    return false;
}

// The value a terminal has before any program changes it: a mode the start
// sets to this value has nothing to undo.
const std::map<int, char> kTerminalDefaults{{1, 'l'}, {7, 'h'}, {25, 'h'}, {1036, 'l'}};

// Every mode the start sets away from the terminal's default is set back in
// `end`; a scroll region is reset, colours are plain again.
void expectUndone(const std::string& start, const std::string& end, const std::string& what) {
    const auto ended = privateModes(end);
    for (const auto& [number, value] : privateModes(start)) {
        const auto standard = kTerminalDefaults.find(number);
        if (standard != kTerminalDefaults.end() && standard->second == value) continue;
        const auto back = ended.find(number);
        ASSERT_NE(back, ended.end()) << what << " leaves mode ?" << number << " as the start set it";
        EXPECT_NE(back->second, value) << what << " leaves mode ?" << number << " as the start set it";
    }
    if (setsRegion(start)) {
        EXPECT_NE(end.find("\x1b[r"), std::string::npos) << what << " keeps the scroll region";
    }
    if (setsColours(start)) {
        EXPECT_NE(end.find("\x1b[0m"), std::string::npos) << what << " keeps the colours";
    }
}

TEST(TerminalModes, EveryWayOfGivingTheTerminalBackUndoesTheStart) {
    TerminalWriter w;
    w.start(30, 100);
    const std::string start = w.take();
    ASSERT_FALSE(privateModes(start).empty());
    ASSERT_TRUE(setsRegion(start));

    w.showCursor(3, 4, CursorShape::Block);
    w.take();
    w.finish(24, 1);
    const std::string finish = w.take();
    expectUndone(start, finish, "the finish");
    EXPECT_NE(finish.find("\x1b[0 q"), std::string::npos) << "the finish keeps line entry's cursor shape";

    w.start(25, 80);
    w.take();
    w.handOver(10, 5);
    const std::string handOver = w.take();
    expectUndone(start, handOver, "the hand-over to a command");

    expectUndone(start, modesRestoreForSignal(), "the signal restore");
    const std::string restore = modesRestoreForSignal();
    EXPECT_NE(restore.find("\x1b[0 q"), std::string::npos) << "the signal restore keeps a cursor shape";
    EXPECT_TRUE(restore.ends_with("\r\n"));
    // The region reset homes the cursor: a signal's restore keeps it in place.
    EXPECT_NE(restore.find("\x1b" "7\x1b[r\x1b" "8"), std::string::npos) << restore;
}

// A command may change any mode; the take-back sets again every mode the
// start had set away from the terminal's default, and the scroll region.
TEST(TerminalModes, TheTakeBackSetsAgainWhatTheStartSet) {
    TerminalWriter w;
    w.start(25, 80);
    const std::string start = w.take();
    w.handOver(10, 5);
    w.take();
    w.takeBack();
    const std::string back = w.take();
    const auto again = privateModes(back);
    for (const auto& [number, value] : privateModes(start)) {
        const auto standard = kTerminalDefaults.find(number);
        if (standard != kTerminalDefaults.end() && standard->second == value) continue;
        const auto it = again.find(number);
        ASSERT_NE(it, again.end()) << "mode ?" << number << " is not set again";
        EXPECT_EQ(it->second, value) << "mode ?" << number;
    }
    EXPECT_TRUE(setsRegion(back)) << back;
}

// The console hands the signal handlers the restore built from the table.
TEST(TerminalModes, TheConsolePreparesTheSignalRestoreAtItsStart) {
    FakeTerminal terminal;
    Console console(terminal);
    console.start();
    EXPECT_EQ(terminal.restore, modesRestoreForSignal());
    expectUndone(terminal.output, terminal.restore, "the console's signal restore");
    console.finish();
    const std::string all = terminal.output;
    expectUndone(all.substr(0, all.find("\x1b[r")), all.substr(all.find("\x1b[r")), "the console's finish");
}

}  // namespace
}  // namespace halvorin
