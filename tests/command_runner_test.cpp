// The command runner's pure parts: which interpreter the environment names,
// the arguments it is started with, and the length limit checked first.
#include "run/command_runner.hpp"
#include "support/fake_terminal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>
#include <unistd.h>

namespace halvorin {
namespace {

// A null-terminated environment block built from the entries.
class Environment {
public:
    // The pointers are taken only once every entry has been copied into entries_, because they aim
    // into those strings' own buffers; entries_ must not change afterwards. An empty list leaves a
    // block holding just the terminator.
    Environment(std::initializer_list<std::string> entries) : entries_(entries) {
        for (auto& e : entries_) pointers_.push_back(e.data());
        pointers_.push_back(nullptr);
    }
    char** block() { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

struct InterpreterCase {
    const char* name;
    Environment environment;
    std::string expected;
};

TEST(InterpreterPath, TakesTheFirstUpperCaseComspecEntryUnchanged) {
    InterpreterCase cases[] = {
        {"no entries", {}, "/bin/sh"},
        {"other entries only", {"PATH=/usr/bin", "HOME=/root"}, "/bin/sh"},
        {"lower-case name", {"comspec=/bin/bash"}, "/bin/sh"},
        {"mixed-case name", {"Comspec=/bin/bash"}, "/bin/sh"},
        {"name not at the entry's start", {"XCOMSPEC=/bin/bash", " COMSPEC=/bin/bash"}, "/bin/sh"},
        {"name without an equals sign", {"COMSPEC"}, "/bin/sh"},
        {"a longer name", {"COMSPECS=/bin/bash"}, "/bin/sh"},
        {"upper-case entry", {"PATH=/bin", "COMSPEC=/bin/bash"}, "/bin/bash"},
        {"lower-case entry before it", {"comspec=/bin/dash", "COMSPEC=/bin/bash"}, "/bin/bash"},
        {"two entries: the first wins", {"COMSPEC=/bin/bash", "COMSPEC=/bin/dash"}, "/bin/bash"},
        {"value kept as it is", {"COMSPEC= /my shell=x "}, " /my shell=x "},
        {"empty value", {"COMSPEC="}, ""},
    };
    // Not const, since block() hands out mutable pointers as environ does.
    for (auto& c : cases) {
        EXPECT_EQ(interpreterPath(c.environment.block()), c.expected) << c.name;
    }
    // A null block differs from the "no entries" case, where the block exists and its first
    // pointer is null.
    EXPECT_EQ(interpreterPath(nullptr), "/bin/sh") << "no environment at all";
}

TEST(CommandTail, RunsTheLineUnchangedOrStartsAnInteractiveInterpreter) {
    // Only a line of no characters yields no arguments; the single space below still goes through
    // -c.
    EXPECT_EQ(commandTail(""), std::vector<std::string>{});
    EXPECT_EQ(commandTail("ECHO Y|COPY A B"), (std::vector<std::string>{"-c", "ECHO Y|COPY A B"}));
    EXPECT_EQ(commandTail("  \"x\" ; $(y) \t"), (std::vector<std::string>{"-c", "  \"x\" ; $(y) \t"}));
    EXPECT_EQ(commandTail(" "), (std::vector<std::string>{"-c", " "}));
}

TEST(RunCommand, ALineOver124CharactersStopsBeforeAnythingRuns) {
    // The process id keeps test processes running at the same time from sharing a marker.
    const auto marker = std::filesystem::temp_directory_path() / ("halvorin-runner-" + std::to_string(::getpid()));
    // If the shell ever ran this line, touch would create the marker; the trailing # turns the
    // padding added below into a shell comment, so it cannot spoil the command.
    std::string line = "touch '" + marker.string() + "' #";
    // A longer temporary path would make the resize cut the command short instead of padding it.
    ASSERT_LT(line.size(), kMaxCommandLine);
    // One character past the limit is the shortest line that must be refused.
    line.resize(kMaxCommandLine + 1, 'x');

    FakeTerminal terminal;
    Console console(terminal);
    // The 2 is the distance from here to the runCommand call, so any line added or removed between
    // them must change it.
    const unsigned callLine = __LINE__ + 2;
    try {
        runCommand(console, line);
        ADD_FAILURE() << "runCommand returned for a line of " << line.size() << " characters";
    } catch (const FatalError& failure) {
        EXPECT_EQ(failure.number(), IllegalFunctionCall);
        EXPECT_EQ(failure.site(), failureSite(CallSite::current(__FILE__, callLine)))
            << "the report names the caller's line";
    }
    // The exception alone does not prove that nothing ran first; the absent marker does.
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the command ran: " << line;
}

}  // namespace
}  // namespace halvorin
