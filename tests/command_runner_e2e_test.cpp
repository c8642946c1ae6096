// The command runner end to end: a small driver program runs one command
// in tmux; which interpreter starts, the length limit, where output goes on
// afterwards, keys typed meanwhile and Ctrl-C for the command.
#include "support/halvorin_run.hpp"
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace halvorin::e2e {
namespace {

using namespace std::chrono_literals;

// The text stops before the address, so a comparison over its length leaves the address itself
// unchecked.
constexpr std::string_view kIllegal = "Illegal function call in module HALVORIN at address ";

// Runs the driver in the folder with COMSPEC taken out of the environment
// and the given entries put in (through env, so lower-case names stay).
std::unique_ptr<TmuxSession> startDriver(const WorkFolder& folder, const std::string& command,
                                         const std::vector<std::string>& entries = {},
                                         bool readKeys = false) {
    // env carries out -u before it sets the entries, so a caller can still pass "COMSPEC=..." and
    // have it count. The command is pushed as one word of its own, with its spaces kept, and the
    // optional "keys" comes after it as the driver's second argument.
    TmuxOptions options;
    options.command = {"env", "-u", "COMSPEC"};
    options.command.insert(options.command.end(), entries.begin(), entries.end());
    options.command.push_back(COMMAND_DRIVER);
    options.command.push_back(command);
    if (readKeys) options.command.emplace_back("keys");
    options.workingDir = folder.path();
    return std::make_unique<TmuxSession>(options);
}


// Expects the driver to have run the command: "after" on screen, status 0.
void expectRan(TmuxSession& session, const std::string& what) {
    const Screen screen = session.waitFor(what + ": after", [](const Screen& s) { return s.contains("after"); });
    EXPECT_FALSE(screen.contains("Illegal function call")) << what << "\n" << screen.dump();
    EXPECT_EQ(session.waitForExit(), 0) << what;
}

// Expects the report of "Illegal function call" on a fresh line after the
// line end that starts it: row 3, under "before" and an empty row.
void expectIllegalFunctionCall(TmuxSession& session, const std::string& what) {
    // The prompt is awaited first, so that the report is on the screen when row 3 is compared. The
    // driver stays at that prompt until a key is given, so its status can only be had through
    // answerKeyPrompt.
    const Screen screen = session.waitForText("Hit any key to return to system");
    EXPECT_EQ(screen.text(3, 1, static_cast<int>(kIllegal.size())), kIllegal) << what << "\n" << screen.dump();
    EXPECT_FALSE(screen.contains("after")) << what << "\n" << screen.dump();
    EXPECT_EQ(answerKeyPrompt(session), 1) << what;
}

TEST(CommandRunner, Runs124CharactersAndStopsOn125WithoutRunningThem) {
    for (const std::size_t length : {std::size_t{124}, std::size_t{125}}) {
        const WorkFolder folder;
        // The 11 characters here end in '#', and resize adds 113 or 114 times 'x' behind it. The
        // shell takes those as a comment, so both lines would do the same work and only their
        // length can make the difference.
        std::string line = "touch RAN #";
        line.resize(length, 'x');
        const auto session = startDriver(folder, line);
        const std::string what = "a line of " + std::to_string(length) + " characters";
        if (length == 124) {
            expectRan(*session, what);
            EXPECT_TRUE(folder.exists("RAN")) << what;
        } else {
            expectIllegalFunctionCall(*session, what);
            EXPECT_FALSE(folder.exists("RAN")) << what;
        }
    }
}

TEST(CommandRunner, StartsComspecWithMinusCAndTheLine) {
    const WorkFolder folder;
    // Each argument is written in its own brackets, so ARGS shows how many there were and every
    // blank in them. The '|', the double space and the space at the end must all arrive untouched
    // in one argument.
    folder.write("shell", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > ARGS\n");
    std::filesystem::permissions(folder.path() / "shell", std::filesystem::perms::owner_all);
    const std::string shell = (folder.path() / "shell").string();
    const auto session = startDriver(folder, "ECHO Y|COPY  a b ", {"COMSPEC=" + shell});
    expectRan(*session, "COMSPEC naming a script");
    EXPECT_EQ(folder.read("ARGS"), "[-c][ECHO Y|COPY  a b ]");
}

TEST(CommandRunner, RunsTheShellWithoutAnUpperCaseComspec) {
    // The lower-case and mixed-case entries name a path that should not start, so RAN appears only
    // if they are ignored.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"no COMSPEC", {}},
        {"only a lower-case comspec", {"comspec=/nowhere/shell"}},
        {"only a mixed-case Comspec", {"Comspec=/nowhere/shell"}},
    };
    for (const auto& [what, entries] : cases) {
        const WorkFolder folder;
        const auto session = startDriver(folder, "touch RAN", entries);
        expectRan(*session, what);
        EXPECT_TRUE(folder.exists("RAN")) << what;
    }
}

TEST(CommandRunner, AComspecThatCannotBeStartedIsAnIllegalFunctionCall) {
    const WorkFolder folder;
    // The files hold a working command but no "#!" line. Should a failed start fall back to
    // feeding the file to a shell, RAN would be made and the case would fail.
    folder.write("TEXT.TXT", "touch RAN\n");
    folder.write("PLAIN.TXT", "touch RAN\n");
    std::filesystem::permissions(folder.path() / "TEXT.TXT", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(folder.path() / "FOLDER");
    const std::pair<std::string, std::string> cases[] = {
        {"a missing file", "missing/sh"},
        {"a text file marked executable", "TEXT.TXT"},
        {"a text file not executable", "PLAIN.TXT"},
        {"a folder", "FOLDER"},
        {"an empty value", ""},
    };
    for (const auto& [what, value] : cases) {
        // An empty value is passed on as it is, because joining it to the folder would give the
        // folder's own path and repeat the case before it. Set but empty must fail, unlike a
        // COMSPEC that is absent.
        const auto path = value.empty() || value.front() == '/' ? value : (folder.path() / value).string();
        const auto session = startDriver(folder, "touch RAN", {"COMSPEC=" + path});
        expectIllegalFunctionCall(*session, "COMSPEC naming " + what);
        EXPECT_FALSE(folder.exists("RAN")) << what;
    }
}

TEST(CommandRunner, AnEmptyLineStartsTheInterpreterForTheUsersOwnCommands) {
    const WorkFolder folder;
    // PS1 gives the interpreter a prompt that the test can recognise, so typing starts only once
    // it is ready. The "exit" in the typed line ends it and lets the driver go on to "after".
    const auto session = startDriver(folder, "", {"PS1=OWN$ "});
    session->waitForText("OWN$");
    session->sendText("touch RAN; exit");
    session->sendKeys({"Enter"});
    expectRan(*session, "an empty command line");
    EXPECT_TRUE(folder.exists("RAN"));
}

TEST(CommandRunner, OutputGoesOnWhereTheCommandLeftTheCursor) {
    struct Case {
        std::string command;
        int row;
        int column;
    };
    // Row and column say where "after" must start. In the second case "xy" fills columns 7 and 8
    // of row 12, which leaves column 9. In the third "before" has row 1, "one" row 2 and "two" the
    // first three columns of row 3, which leaves column 4.
    const Case cases[] = {
        {"printf '\\033[12;1H'", 12, 1},
        {"printf '\\033[12;7Hxy'", 12, 9},
        {"printf 'one\\ntwo'", 3, 4},
    };
    for (const auto& c : cases) {
        const WorkFolder folder;
        const auto session = startDriver(folder, c.command);
        const Screen screen = session->waitForText("after");
        EXPECT_EQ(screen.text(c.row, c.column, 5), "after") << c.command << "\n" << screen.dump();
        EXPECT_EQ(screen.text(1, 1, 6), "before") << "the screen is not cleared\n" << screen.dump();
        EXPECT_EQ(session->waitForExit(), 0) << c.command;
    }
}

TEST(CommandRunner, KeysTheCommandDidNotReadWaitForTheProgram) {
    const WorkFolder folder;
    // The command loops until GO exists and never reads its input. GO is written after the keys
    // are sent, since otherwise the driver might already be reading and the keys would not have
    // had to wait.
    const auto session =
        startDriver(folder, "echo running; while [ ! -e GO ]; do sleep 0.05; done", {}, true);
    session->waitForText("running");
    session->sendText("xyz");
    folder.write("GO", "");
    const Screen screen = session->waitForText("keys:xyz");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), 0) << screen.dump();
}

TEST(CommandRunner, CtrlCStopsTheCommandAndNotTheProgram) {
    const WorkFolder folder;
    const auto session = startDriver(folder, "echo running; sleep 60", {}, true);
    // Ctrl-C is held back until the command has shown that it runs, so that the key meets the
    // command and not the driver before it.
    session->waitForText("running");
    session->sendKeys({"C-c"});
    // "keys:" shows that the driver outlived the interrupt, and the 'q' after it that it still
    // reads keys. Status 0 at the end rules out a driver killed by the signal.
    session->waitForText("keys:");
    session->sendText("q");
    session->waitForText("keys:q");
    session->sendKeys({"Enter"});
    EXPECT_EQ(session->waitForExit(), 0);
}

}  // namespace
}  // namespace halvorin::e2e
