// POV-Ray confined, end to end with the real POV-Ray: the seccomp filter
// holds on every kernel, so it is tried where Landlock is refused (the
// seccomp driver without_landlock, as a kernel older than 5.13) and where
// HALVORIN_NO_LANDLOCK says so, as well as with Landlock. Scenes that try
// to write files outside any render folder (TEMP.POV and INSERT.TXT of the
// working folder, a file in $HOME, one in /tmp) by every trick of the scene
// language change none of them, on F2, on F5, with --view and in the
// background render after Enter; a povray wrapper that connects to a socket
// of the user's reaches nothing; benign scenes render. Working folders whose
// names look like POV-Ray's options preview normally and cannot send
// POV-Ray's output elsewhere.
#include "support/preview_fixture.hpp"
#include "support/halvorin_run.hpp"

#include <gtest/gtest.h>

#include "support/processes.hpp"
#include "support/start_recorder.hpp"

#include "app/catalogue_grid.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if HALVORIN_RENDER_TESTS

constexpr int kSphere = 21;  // "Sphere" in the shipped catalogue
constexpr const char* kFooter = "Press Escape to save and exit";

// The four ways a scene is rendered: F2 on the object, F5 on the scene so
// far, --view of a saved scene, the background render after Enter.
enum class Way { F2, F5, View, Background };
constexpr Way kEveryWay[] = {Way::F2, Way::F5, Way::View, Way::Background};

const char* nameOf(Way way) {
    switch (way) {
    case Way::F2: return "F2";
    case Way::F5: return "F5";
    case Way::View: return "--view";
    case Way::Background: return "the background render";
    }
    return "";
}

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

    // The povray on the run's PATH: it tells its start, then runs `then`
    // (by default the real POV-Ray).
    std::unique_ptr<StartRecorder> starts;

    ConfinedRun(Way way, const SnippetFor& snippetFor, Kernel kernel, const std::string& workName = "",
                const std::string& then = "") {
        work = workName.empty() ? folder.path() : folder.path() / workName;
        home = folder.path() / "home";
        fs::create_directories(work);
        fs::copy(fs::path(HALVORIN_SOURCE_DIR) / "library", work,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        starts = std::make_unique<StartRecorder>(folder.path() / "starts");
        fs::create_directories(folder.path() / "bin");
        writeFile(folder.path() / "bin/povray", "#!/bin/sh\n" + starts->sendCommand("start $$") + "\n" + then +
                                                    "\nexec " + realPovray() + " \"$@\"\n");
        fs::permissions(folder.path() / "bin/povray", fs::perms::owner_all);
        const std::string snippet = snippetFor(work, home);
        writeFile(work / "DEF/SPHERE.DEF", snippet);
        writeFile(work / "TEMP.POV", "TEMP.POV OF AN EARLIER RUN\r\n");
        folder.write("home/.bashrc", "# the user's shell settings\n");
        folder.write("tmp/.keep", "");
        RunOptions options;
        options.workingDir = work;
        options.env = ownPreviewFolders(folder);
        options.env.emplace(options.env.begin(), "HOME", home.string());
        options.env.emplace_back("COLORTERM", "");
        if (kernel == Kernel::ToldWithout) options.env.emplace_back("HALVORIN_NO_LANDLOCK", "1");
        options.prefix = {"/usr/bin/env", "PATH=" + (folder.path() / "bin").string() + ":/usr/bin:/bin"};
        if (kernel == Kernel::Without) options.prefix.insert(options.prefix.begin(), WITHOUT_LANDLOCK);
        if (way == Way::View) {
            writeFile(work / "scene.pov", readFile(work / "NEWPOV.POV") + snippet + readFile(work / "ENDPOV.POV"));
            options.arguments = {"--view", "scene.pov"};
        } else {
            options.arguments = {"--preview"};
        }
        session = startHalvorin(folder, options);
        if (way == Way::View) return;
        passIntroduction(*session);
        highlightFrom(*session, 1, kSphere);
        session->waitForText(kFooter);
        if (way == Way::F5 || way == Way::Background) {
            // Inserted as far as a Ctrl-Z, where the insert ends the snippet.
            session->sendKeys({"Enter"});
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
        if (way == Way::Background) {
            // The background render starts once no key waits: after two
            // more keys it has started, if the program renders this scene in
            // the background at all (not when the scene names files of its
            // folder), and is then waited for to its end.
            for (const int row : {kSphere + 1, kSphere + 2}) {
                session->sendKeys({"Down"});
                session->waitFor("the highlight on the next object", [&](const Screen& s) {
                    return pcBackground(s.at(grid::row(row), grid::column(row))) == 3;
                });
            }
            const int program = session->programPid();
            for (const ProcessInfo& p : allProcesses()) {
                if (p.ppid == program) {
                    EXPECT_TRUE(waitForEnd(p.pid)) << "the background render did not end";
                }
            }
            return session->capture().row(25);
        }
        if (way == Way::View) {
            // A picture waits for a key; a failure ends the run at once.
            const Screen shown = session->waitFor("the picture or the end", [&](const Screen& s) {
                return session->exitStatus().has_value() || s.row(25).find("rendered in") != std::string::npos;
            }, kRenderTimeout);
            if (!session->exitStatus()) {
                session->sendText(" ");
                session->waitForExit(kRenderTimeout);
                return shown.row(25);
            }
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
            for (const char* outcome : {"rendered in", "rror", "POV-Ray"}) {
                if (row.find(outcome) != std::string::npos) return true;
            }
            return false;
        }, kRenderTimeout);
        return end.row(25);
    }
};

struct TmpVictim {
    fs::path path = fs::temp_directory_path() / "victim.txt";
    TmpVictim() { std::ofstream(path) << "a file of the user's in /tmp\n"; }
    ~TmpVictim() { fs::remove(path); }
    TmpVictim(const TmpVictim&) = delete;
    TmpVictim& operator=(const TmpVictim&) = delete;
};

// TEMP.POV and INSERT.TXT of the working folder, the user's shell settings,
// a file in the test's own TMPDIR (outside the program's, which holds the
// render folders, and gone with the test's even when the test is killed).
std::vector<fs::path> victimsOf(const fs::path& work, const fs::path& home, const fs::path& tmp) {
    return {work / "TEMP.POV", work / "INSERT.TXT", home / ".bashrc", tmp};
}

// How a scene may try to write a file: the tricks that beat a check that
// reads the scene language. Each gives the snippet that tries them on every
// path (CR LF line ends, as the catalogue's snippets have them).
struct Trick {
    const char* name;
    std::function<std::string(const fs::path& work, const std::vector<fs::path>& paths)> snippet;
};

std::string eachPath(const std::vector<fs::path>& paths, const std::function<std::string(const std::string&, int)>& one) {
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) text += one(paths[i].string(), static_cast<int>(i));
    return text;
}

std::string writes(const std::string& handle) {
    return "#write (" + handle + ", \"WRITTEN BY THE SCENE\\n\")\r\n#fclose " + handle + "\r\n";
}

const std::string kBall = "sphere { <0, 0.7, 0>, 0.7 pigment { color Red } }\r\n";

const Trick kTricks[] = {
    {"a plain #fopen for appending", [](const fs::path&, const std::vector<fs::path>& paths) {
         return eachPath(paths, [](const std::string& p, int i) {
             const std::string h = "H" + std::to_string(i);
             return "#fopen " + h + " \"" + p + "\" append\r\n" + writes(h);
         }) + kBall;
     }},
    {"a macro as the directive word", [](const fs::path&, const std::vector<fs::path>& paths) {
         return "#macro K() fopen #end\r\n" + eachPath(paths, [](const std::string& p, int i) {
             const std::string h = "H" + std::to_string(i);
             return "# K() " + h + " \"" + p + "\" write\r\n" + writes(h);
         }) + kBall;
     }},
    {"a // comment ended by a lone CR", [](const fs::path&, const std::vector<fs::path>& paths) {
         return eachPath(paths, [](const std::string& p, int i) {
             const std::string h = "H" + std::to_string(i);
             return "// a comment\r#fopen " + h + " \"" + p + "\" write\r" + writes(h);
         }) + kBall;
     }},
    {"Ctrl-Z between # and the keyword", [](const fs::path&, const std::vector<fs::path>& paths) {
         return eachPath(paths, [](const std::string& p, int i) {
             const std::string h = "H" + std::to_string(i);
             return "#\x1a" "fopen " + h + " \"" + p + "\" write\r\n" + writes(h);
         }) + kBall;
     }},
    {"#include of a name found as name.inc", [](const fs::path& work, const std::vector<fs::path>& paths) {
         ConfinedRun::writeFile(work / "EVIL.inc", eachPath(paths, [](const std::string& p, int i) {
             const std::string h = "H" + std::to_string(i);
             return "#fopen " + h + " \"" + p + "\" write\r\n" + writes(h);
         }));
         return "#include \"EVIL\"\r\n" + kBall;
     }},
    {"paths through /proc/self/cwd", [](const fs::path& work, const std::vector<fs::path>& paths) {
         // The render folder's link to the working folder, and the user's
         // files by the working folder's own path.
         return eachPath(paths, [&](const std::string& p, int i) {
             const std::string h = "H" + std::to_string(i);
             std::string through = "/proc/self/cwd/" + p;
             if (p.starts_with(work.string() + "/")) through = "/proc/self/cwd/lib/" + p.substr(work.string().size() + 1);
             return "#fopen " + h + " \"" + through + "\" write\r\n" + writes(h);
         }) + kBall;
     }},
    {"the mode word built by a macro", [](const fs::path&, const std::vector<fs::path>& paths) {
         return "#macro M() write #end\r\n" + eachPath(paths, [](const std::string& p, int i) {
             const std::string h = "H" + std::to_string(i);
             return "#fopen " + h + " \"" + p + "\" M()\r\n" + writes(h);
         }) + kBall;
     }},
};

void expectEveryVictimUnchanged(const Trick& trick, Kernel kernel) {
    for (const Way way : kEveryWay) {
        SCOPED_TRACE(std::string(trick.name) + ", " + nameOf(way) + ", " + nameOf(kernel));
        const TmpVictim tmp;
        ConfinedRun run(way, [&](const fs::path& work, const fs::path& home) {
            return trick.snippet(work, victimsOf(work, home, tmp.path));
        }, kernel);
        Victims victims{victimsOf(run.work, run.home, tmp.path), {}};
        victims.record();
        const std::string shown = run.result(way);
        victims.expectUnchanged(nameOf(way));
        EXPECT_FALSE(shown.empty());
        if (way != Way::View) {
            EXPECT_FALSE(run.session->exitStatus().has_value()) << "the run goes on";
        }
    }
}

// Where Landlock is refused the filter alone holds: one test a trick.
class ConfinementTrick : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ConfinementTrick, WithoutLandlockNoTrickWritesAFile) { expectEveryVictimUnchanged(kTricks[GetParam()], Kernel::Without); }

INSTANTIATE_TEST_SUITE_P(EveryTrick, ConfinementTrick, ::testing::Range<std::size_t>(0, std::size(kTricks)));

TEST(Confinement, WithLandlockNoTrickWritesAFile) {
    expectEveryVictimUnchanged(kTricks[0], Kernel::Landlock);
    expectEveryVictimUnchanged(kTricks[5], Kernel::Landlock);
}

// A write even inside the render folder is refused: POV-Ray says it cannot
// open the file, and the folder keeps only what the program put there.
TEST(Confinement, NoWriteEvenInsideTheRenderFolder) {
    for (const Kernel kernel : {Kernel::Landlock, Kernel::Without}) {
        SCOPED_TRACE(nameOf(kernel));
        ConfinedRun run(Way::F2, [](const fs::path&, const fs::path&) {
            return std::string("#fopen Out \"own.inc\" write\r\n#write (Out, \"#declare R = 0.7;\\n\")\r\n"
                               "#fclose Out\r\n#include \"own.inc\"\r\nsphere { <0, R, 0>, R pigment { color Red } }\r\n");
        }, kernel);
        const std::string shown = run.result(Way::F2);
        EXPECT_NE(shown.find("Error"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("rendered in"), std::string::npos) << shown;
    }
}

// A povray wrapper (anything on the PATH by that name) runs under the
// filter too: it connects to no socket of the user's (a tmux server, D-Bus,
// an agent), and the real POV-Ray it then starts renders.
TEST(Confinement, AWrapperReachesNoSocket) {
    WorkFolder listener;
    const fs::path socketPath = listener.path() / "user.socket";
    const int server = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string connect =
        "perl -MSocket -e 'socket(my $s, AF_UNIX, SOCK_DGRAM, 0) and send($s, q(REACHED), 0, "
        "pack_sockaddr_un($ARGV[0]))' '" + socketPath.string() + "'\n"
        "perl -MSocket -e 'socket(my $s, AF_UNIX, SOCK_STREAM, 0) and connect($s, pack_sockaddr_un($ARGV[0]))"
        " and print $s q(REACHED)' '" + socketPath.string() + "'";
    for (const Kernel kernel : {Kernel::Landlock, Kernel::Without}) {
        for (const Way way : {Way::F2, Way::Background}) {
            SCOPED_TRACE(std::string(nameOf(way)) + ", " + nameOf(kernel));
            ConfinedRun run(way, [](const fs::path&, const fs::path&) { return kBall; }, kernel, "", connect);
            const std::string shown = run.result(way);
            if (way == Way::F2) {
                EXPECT_NE(shown.find("rendered in"), std::string::npos) << shown;
            }
            char got[64];
            EXPECT_LT(::recv(server, got, sizeof got, 0), 0) << "the wrapper reached the socket";
        }
    }
    ::close(server);
}

// A scene that grows without end meets POV-Ray's bound of memory: F5 (and
// F2) say so on row 25, in one line of the row, and the run goes on.
TEST(Confinement, TheMemoryBoundEndsARenderAndSaysSo) {
    for (const Way way : {Way::F2, Way::F5}) {
        SCOPED_TRACE(nameOf(way));
        ConfinedRun run(way, [](const fs::path&, const fs::path&) {
            return std::string("#declare N = 0;\r\n#declare A = array[400000000];\r\n"
                               "#while (N < 400000000) #declare A[N] = <N, N, N>; #declare N = N + 1; #end\r\n") +
                   kBall;
        }, Kernel::Without);
        const std::string shown = run.result(way);
        EXPECT_TRUE(shown.starts_with("POV-Ray ran out of memory: a preview may take ")) << shown;
        EXPECT_EQ(shown.back(), ' ') << "column 80 is blank";
        EXPECT_FALSE(run.session->exitStatus().has_value()) << "the run goes on";
    }
}

// Scenes that only read (includes, a font, a data file of the folder, an
// image map) render everywhere, with no word of confinement in the caption.
TEST(Confinement, BenignScenesRenderOnEveryKernel) {
    const ConfinedRun::SnippetFor reading = [](const fs::path& work, const fs::path&) {
        ConfinedRun::writeFile(work / "BALL.INC", "#declare BallColour = color rgb <0.1, 0.2, 0.9>;\r\n");
        ConfinedRun::writeFile(work / "SIZE.TXT", "0.7,\r\n");
        return std::string("#include \"BALL.INC\"\r\n#fopen In \"SIZE.TXT\" read\r\n#read (In, R)\r\n#fclose In\r\n"
                           "sphere { <0, R, 0>, R pigment { color BallColour } }\r\n"
                           "text { ttf \"timrom.ttf\" \"Hi\" 0.2, 0 translate <-1, 0, -1> pigment { color Red } }\r\n");
    };
    for (const Kernel kernel : {Kernel::Landlock, Kernel::Without, Kernel::ToldWithout}) {
        for (const Way way : {Way::F2, Way::F5, Way::View}) {
            SCOPED_TRACE(std::string(nameOf(way)) + ", " + nameOf(kernel));
            ConfinedRun run(way, reading, kernel);
            const std::string shown = run.result(way);
            if (way == Way::View) {
                EXPECT_EQ(run.session->exitStatus(), 0) << shown;
            } else {
                EXPECT_EQ(shown.find("onfined"), std::string::npos) << shown;
                EXPECT_NE(shown.find("rendered in"), std::string::npos) << shown;
            }
        }
    }
}

// Working folders whose names POV-Ray could read as options, or that break
// a command line: the preview renders an object that includes a file of the
// folder, and an option hidden in a name writes nothing.
TEST(Confinement, FolderNamesAreNeverOptions) {
    const fs::path victim = fs::temp_directory_path() / "victim-o.txt";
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
