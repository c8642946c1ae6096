// The README's run command end to end: tools/run makes a working folder from
// the shipped library, shows the splash picture and the introduction, a few
// library objects are inserted and saved, and POV-Ray renders the scene.
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a command and gives its standard output and error together.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (const auto n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

TEST(RunCommand, MakesAFolderFromTheLibraryAndSavesASceneThatRenders) {
    const fs::path base = fs::temp_directory_path() / ("halvorin-run-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    const fs::path folder = base / "scene";

    TmuxOptions options;
    options.command = {"bash", std::string(HALVORIN_SOURCE_DIR) + "/tools/run", folder.string()};
    options.workingDir = base;
    TmuxSession session(options);

    // The splash picture: half blocks over most of the screen.
    session.waitFor("the splash picture", [](const Screen& s) { return s.text(13, 40, 1) == "\u2580"; }, 240s);
    session.sendText(" ");
    session.waitForText("Press any key to continue");
    session.sendText(" ");
    const Screen catalogue = session.waitForText("Press Escape to save and exit");
    EXPECT_TRUE(fs::exists(folder / "INSERT.TXT"));
    EXPECT_TRUE(catalogue.contains("page 1 of")) << "without options tools/run starts --preview\n" << catalogue.dump();

    // Item 1 (a sky), then Right to item 21 (the sphere) and Down to 22 (the box).
    session.sendKeys({"Enter", "Right", "Enter", "Down", "Enter", "Escape"});
    session.waitForText("Save As what file name -->");
    session.sendText("made.pov");
    session.sendKeys({"Enter"});
    const auto status = session.waitForExit(20s);
    ASSERT_EQ(status, 0);

    const fs::path lib = fs::path(HALVORIN_SOURCE_DIR) / "library";
    const std::string scene = read(folder / "made.pov");
    EXPECT_TRUE(scene.starts_with(read(lib / "NEWPOV.POV")));
    EXPECT_TRUE(scene.ends_with(read(lib / "ENDPOV.POV")));
    EXPECT_NE(scene.find(read(lib / "DEF" / "SPHERE.DEF")), std::string::npos);
    EXPECT_NE(scene.find(read(lib / "DEF" / "BOX.DEF")), std::string::npos);

    if (run("command -v povray").empty()) GTEST_SKIP() << "povray is not installed";
    const std::string log = run("cd '" + folder.string() + "' && povray +Imade.pov +Omade.png +W160 +H120 -D -V");
    EXPECT_EQ(log.find("Parse Error"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(folder / "made.png")) << log;
    EXPECT_GT(fs::file_size(folder / "made.png"), 1000u) << log;
    fs::remove_all(base);
}

// Options go to halvorin as they are; without any it says how to get the run
// without options, and --no-options starts it: a catalogue without pages.
TEST(RunCommand, PassesItsOptionsThroughAndStartsTheRunWithoutOptionsOnRequest) {
    const fs::path base = fs::temp_directory_path() / ("halvorin-run-options-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    const fs::path folder = base / "scene";
    const std::string script = std::string(HALVORIN_SOURCE_DIR) + "/tools/run";
    EXPECT_NE(run("bash '" + script + "' '" + folder.string() + "' --version").find("halvorin 0.1\n"),
              std::string::npos);
    // Without options it starts --preview and says how to get the run
    // without options (here its keys come from /dev/null and it ends).
    const std::string said = run("bash '" + script + "' '" + folder.string() + "' </dev/null");
    EXPECT_NE(said.find("tools/run: halvorin --preview in " + folder.string() +
                        "; for the run without options: tools/run " + folder.string() + " --no-options\n"),
              std::string::npos)
        << said;

    TmuxOptions options;
    options.command = {"bash", script, folder.string(), "--no-options"};
    options.workingDir = base;
    TmuxSession session(options);
    session.waitForText("Press any key to continue", 240s);
    session.sendText(" ");
    const Screen catalogue = session.waitForText("Press Escape to save and exit");
    EXPECT_FALSE(catalogue.contains("page 1 of")) << catalogue.dump();
    session.sendKeys({"Escape"});
    session.waitForText("Save As what file name -->");
    session.sendText("plain.pov");
    session.sendKeys({"Enter"});
    EXPECT_EQ(session.waitForExit(20s), 0);
    EXPECT_TRUE(fs::exists(folder / "plain.pov"));
    fs::remove_all(base);
}

}  // namespace
}  // namespace halvorin::e2e
