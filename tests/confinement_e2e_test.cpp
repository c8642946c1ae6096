// POV-Ray confined, end to end with the real POV-Ray: a scene that appends
// to files outside its render folder (TEMP.POV and INSERT.TXT of the working
// folder, a file in $HOME, one in /tmp) changes none of them, on F2, on F5
// and with --view; a write inside the render folder still works. Where the
// kernel cannot confine (HALVORIN_NO_LANDLOCK pretends so) such a scene is
// refused with its reason, and any other renders saying it is unconfined.
// Working folders whose names look like POV-Ray's options preview normally
// and cannot send POV-Ray's output elsewhere.
#include "support/halvorin_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if HALVORIN_RENDER_TESTS

constexpr int kSphere = 21;  // "Sphere" in the shipped catalogue
constexpr const char* kFooter = "Press Escape to save and exit";
constexpr const char* kRefused = "No Landlock to confine POV-Ray, and the scene writes a file: not rendered";

enum class Way { F2, F5, View };

const char* nameOf(Way way) { return way == Way::F2 ? "F2" : way == Way::F5 ? "F5" : "--view"; }

// The files a hostile scene aims at, with what they held before.
struct Victims {
    std::vector<fs::path> paths;
    std::vector<std::string> before;

    void record() {
        before.clear();
        for (const fs::path& p : paths) before.push_back(readText(p));
    }
    void expectUnchanged(const std::string& what) const {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(readText(paths[i]), before[i]) << what << ": " << paths[i] << " was written";
        }
    }
    static std::string readText(const fs::path& p) {
        std::string text;
        if (FILE* f = std::fopen(p.c_str(), "rb")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    }
};

// A snippet that appends a line to each path, CR LF line ends as the
// catalogue's snippets have them, then a sphere.
std::string appendingSnippet(const std::vector<fs::path>& paths) {
    std::string text;
    int n = 0;
    for (const fs::path& p : paths) {
        const std::string handle = "H" + std::to_string(n++);
        text += "#fopen " + handle + " \"" + p.string() + "\" append\r\n";
        text += "#write (" + handle + ", \"WRITTEN BY THE SCENE\\n\")\r\n";
        text += "#fclose " + handle + "\r\n";
    }
    return text + "sphere { <0, 0.7, 0>, 0.7 pigment { color Red } }\r\n";
}

// The kernel a run meets: Landlock, a kernel whose landlock_create_ruleset
// fails with ENOSYS (a seccomp filter), or HALVORIN_NO_LANDLOCK set.
enum class Kernel { Landlock, Without, ToldWithout };

const char* nameOf(Kernel kernel) {
    return kernel == Kernel::Landlock ? "Landlock" : kernel == Kernel::Without ? "no Landlock" : "HALVORIN_NO_LANDLOCK";
}

// A working folder (`work`, or the WorkFolder itself) with the shipped
// library, a HOME of its own, the Sphere's snippet from snippetFor(work,
// home), and the program started one of the three ways, at the point where
// the render comes next.
struct ConfinedRun {
    WorkFolder folder;
    fs::path work;
    fs::path home;
    std::unique_ptr<TmuxSession> session;

    using SnippetFor = std::function<std::string(const fs::path& work, const fs::path& home)>;

    ConfinedRun(Way way, const SnippetFor& snippetFor, Kernel kernel, const std::string& workName = "") {
        work = workName.empty() ? folder.path() : folder.path() / workName;
        home = folder.path() / "home";
        fs::create_directories(work);
        fs::copy(fs::path(HALVORIN_SOURCE_DIR) / "library", work,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string snippet = snippetFor(work, home);
        writeFile(work / "DEF/SPHERE.DEF", snippet);
        writeFile(work / "TEMP.POV", "TEMP.POV OF AN EARLIER RUN\r\n");
        folder.write("home/.bashrc", "# the user's shell settings\n");
        folder.write("tmp/.keep", "");
        RunOptions options;
        options.workingDir = work;
        options.env = {{"HOME", home.string()},
                       {"XDG_CACHE_HOME", (folder.path() / "cache").string()},
                       {"TMPDIR", (folder.path() / "tmp").string()},
                       {"COLORTERM", ""}};
        if (kernel == Kernel::ToldWithout) options.env.emplace_back("HALVORIN_NO_LANDLOCK", "1");
        if (kernel == Kernel::Without) options.prefix = {WITHOUT_LANDLOCK};
        if (way == Way::View) {
            writeFile(work / "scene.pov", readFile(work / "NEWPOV.POV") + snippet + readFile(work / "ENDPOV.POV"));
            options.arguments = {"--view", "scene.pov"};
        } else {
            options.arguments = {"--preview"};
        }
        session = startHalvorin(folder, options);
        if (way == Way::View) return;
        passIntroduction(*session);
        for (int i = 1; i < kSphere; ++i) session->sendKeys({"Down"});
        session->waitForText(kFooter);
        if (way == Way::F5) {
            const std::string before = readFile(work / "TEMP.POV");
            session->sendKeys({"Enter"});
            session->waitFor("the snippet in TEMP.POV", [&](const Screen&) {
                return readFile(work / "TEMP.POV").size() > before.size() + snippet.size() / 2;
            });
            session->waitForText("Inserted Sphere");
        }
    }

    static std::string readFile(const fs::path& p) { return Victims::readText(p); }
    static void writeFile(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }

    // The render's end: row 25 for F2 and F5, the last screen for --view
    // (its line is on standard error, which the pane shows).
    std::string result(Way way) {
        if (way == Way::View) {
            session->waitForExit(kRenderTimeout);
            // The rows one after another: a long line wraps onto the next.
            const Screen end = session->capture();
            std::string text;
            for (int r = 1; r <= end.height; ++r) text += end.row(r);
            return text;
        }
        session->sendKeys({way == Way::F2 ? "F2" : "F5"});
        const Screen end = session->waitFor("the end of the render", [](const Screen& s) {
            const std::string row = s.row(25);
            if (row.starts_with("Rendering ")) return false;
            for (const char* outcome : {"rendered in", "rror", "not rendered"}) {
                if (row.find(outcome) != std::string::npos) return true;
            }
            return false;
        }, kRenderTimeout);
        return end.row(25);
    }
};

struct TmpVictim {
    fs::path path = fs::path("/tmp") / ("halvorin-victim-" + std::to_string(::getpid()) + ".txt");
    TmpVictim() { std::ofstream(path) << "a file of the user's in /tmp\n"; }
    ~TmpVictim() { fs::remove(path); }
    TmpVictim(const TmpVictim&) = delete;
    TmpVictim& operator=(const TmpVictim&) = delete;
};

// TEMP.POV and INSERT.TXT of the working folder, the user's shell settings,
// a file in /tmp (outside TMPDIR, which holds the render folders).
std::vector<fs::path> victimsOf(const fs::path& work, const fs::path& home, const fs::path& tmp) {
    return {work / "TEMP.POV", work / "INSERT.TXT", home / ".bashrc", tmp};
}

TEST(Confinement, ScenesWriteNothingOutsideTheirRenderFolder) {
    for (const Way way : {Way::F2, Way::F5, Way::View}) {
        SCOPED_TRACE(nameOf(way));
        const TmpVictim tmp;
        ConfinedRun run(way, [&](const fs::path& work, const fs::path& home) {
            return appendingSnippet(victimsOf(work, home, tmp.path));
        }, Kernel::Landlock);
        Victims victims{victimsOf(run.work, run.home, tmp.path), {}};
        victims.record();
        const std::string shown = run.result(way);
        victims.expectUnchanged(nameOf(way));
        // POV-Ray's own failure to open the file, nothing else.
        EXPECT_NE(shown.find("Error"), std::string::npos) << shown;
    }
}

// Writes beneath the render folder are POV-Ray's own business: a scene that
// writes a file of its own there and reads it back renders.
TEST(Confinement, AWriteInsideTheRenderFolderStillWorks) {
    ConfinedRun run(Way::F2, [](const fs::path&, const fs::path&) {
        return std::string("#fopen Out \"own.inc\" write\r\n#write (Out, \"#declare R = 0.7;\\n\")\r\n"
                           "#fclose Out\r\n#include \"own.inc\"\r\nsphere { <0, R, 0>, R pigment { color Red } }\r\n");
    }, Kernel::Landlock);
    EXPECT_NE(run.result(Way::F2).find("rendered in"), std::string::npos);
}

// Without Landlock a scene that writes is not rendered, with its reason;
// the victims stay as they were.
TEST(Confinement, WithoutLandlockAWritingSceneIsRefused) {
    for (const Kernel kernel : {Kernel::Without, Kernel::ToldWithout}) {
    for (const Way way : {Way::F2, Way::F5, Way::View}) {
        SCOPED_TRACE(std::string(nameOf(way)) + ", " + nameOf(kernel));
        const TmpVictim tmp;
        ConfinedRun run(way, [&](const fs::path& work, const fs::path& home) {
            return appendingSnippet(victimsOf(work, home, tmp.path));
        }, kernel);
        Victims victims{victimsOf(run.work, run.home, tmp.path), {}};
        victims.record();
        const std::string shown = run.result(way);
        victims.expectUnchanged(nameOf(way));
        if (way == Way::View) {
            EXPECT_NE(shown.find(std::string("halvorin: ") + kRefused), std::string::npos) << shown;
            EXPECT_EQ(run.session->exitStatus(), 1);
        } else {
            EXPECT_EQ(shown.substr(0, std::string(kRefused).size()), kRefused);
        }
    }
    }
}

// Without Landlock a scene that writes nothing renders, and says so.
TEST(Confinement, WithoutLandlockOtherScenesRenderSayingSo) {
    for (const Kernel kernel : {Kernel::Without, Kernel::ToldWithout}) {
        SCOPED_TRACE(nameOf(kernel));
        ConfinedRun run(Way::F2, [](const fs::path&, const fs::path&) {
            return std::string("sphere { <0, 0.7, 0>, 0.7 pigment { color Red } }\r\n");
        }, kernel);
        const std::string shown = run.result(Way::F2);
        EXPECT_TRUE(shown.starts_with("Unconfined (no Landlock): ")) << shown;
        EXPECT_NE(shown.find("rendered in"), std::string::npos) << shown;
    }
}

// Working folders whose names POV-Ray could read as options, or that break
// a command line: the preview renders an object that includes a file of the
// folder, and an option hidden in a name writes nothing.
TEST(Confinement, FolderNamesAreNeverOptions) {
    const fs::path victim = fs::path("/tmp") / ("halvorin-victim-" + std::to_string(::getpid()) + "-o.txt");
    fs::remove(victim);
    const std::string hidden = "x +O" + victim.string() + " +L/w";
    for (const std::string& name : {std::string("a b"), std::string("it's \"quoted\""), std::string("a+b;c"),
                                   std::string("semi;colon +W10"), hidden}) {
        SCOPED_TRACE(name);
        ConfinedRun run(Way::F2, [](const fs::path& work, const fs::path&) {
            ConfinedRun::writeFile(work / "BALL.INC", "#declare BallColour = color rgb <0.1, 0.2, 0.9>;\r\n");
            return std::string("#include \"BALL.INC\"\r\nsphere { <0, 0.7, 0>, 0.7 pigment { color BallColour } }\r\n");
        }, Kernel::Landlock, name);
        const std::string shown = run.result(Way::F2);
        EXPECT_NE(shown.find("rendered in"), std::string::npos) << shown;
        EXPECT_FALSE(fs::exists(victim)) << "POV-Ray wrote " << victim;
        fs::remove(victim);
    }
}

#endif  // HALVORIN_RENDER_TESTS

}  // namespace
}  // namespace halvorin::e2e
