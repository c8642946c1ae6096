// What a preview reads, end to end in tmux: snippets and templates only as
// regular files within the bound, POV-Ray's picture only when it is the
// picture asked for, a cache folder of the user's alone, a key that follows
// the POV-Ray and the folder's files (a picture whose scene reads a file of
// the folder, by any name, is rendered every time), any TMPDIR, and --view of what is not
// a regular scene file. A stand-in povray script, first on the program's
// PATH, plants the pictures; the tests of the key's included files use the
// real POV-Ray.
#include "support/preview_fixture.hpp"
#include "support/halvorin_run.hpp"
#include "support/start_recorder.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace halvorin::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kFooter = "Press Escape to save and exit";

// The body of a stand-in povray: tells its start (confined, it may write no
// file), then runs `plant` in the render's folder, its standard output the
// picture.
std::string standIn(const StartRecorder& starts, const std::string& plant) {
    return "#!/bin/sh\n" + starts.sendCommand("start $$") + "\n" + plant + "\n";
}

// A whole 320 x 192 picture of one grey: what the preview asks POV-Ray for.
const std::string kWholePicture =
    "printf 'P6\\n320 192\\n255\\n'; head -c 184320 /dev/zero | tr '\\000' '\\100'";

void makeSparse(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

struct ReadsRun {
    WorkFolder folder;
    std::unique_ptr<StartRecorder> starts = std::make_unique<StartRecorder>(folder.path() / "starts");
    std::unique_ptr<TmuxSession> session;

    // Five objects A to E, the templates "HEADER" and "FOOTER", and the
    // stand-in povray holding `plant`.
    explicit ReadsRun(const std::string& plant = kWholePicture) {
        folder.catalogue({{"Alpha", "A.DEF"}, {"Beta", "B.DEF"}, {"Gamma", "C.DEF"}, {"Delta", "D.DEF"}, {"Epsilon", "E.DEF"}});
        folder.templates();
        folder.write("tmp/.keep", "");
        setPovray(plant);
    }

    void setPovray(const std::string& plant) const {
        folder.write("bin/povray", standIn(*starts, plant));
        fs::permissions(folder.path() / "bin/povray", fs::perms::owner_all);
    }

    void start(std::vector<std::pair<std::string, std::string>> env = {}) {
        RunOptions options;
        options.arguments = {"--preview"};
        options.prefix = {"/usr/bin/env", "PATH=" + (folder.path() / "bin").string() + ":/usr/bin:/bin"};
        options.env = ownPreviewFolders(folder);
        options.env.insert(options.env.end(), env.begin(), env.end());
        session = startHalvorin(folder, options);
        passIntroduction(*session);
        session->waitForText(kFooter);
    }

    // The key (F2 or F5), and row 25 once it holds `text`; then a key and
    // the catalogue back.
    std::string previewLine(const std::string& key, const std::string& text) {
        session->sendKeys({key});
        const Screen shown = waitForRow25Holding(*session, text);
        session->sendText(" ");
        session->waitFor("the catalogue again", [](const Screen& s) { return s.row(25).starts_with(kFooter); });
        EXPECT_FALSE(session->exitStatus().has_value()) << "the run goes on";
        return shown.row(25);
    }

    // The render folders left in the run's TMPDIR.
    std::vector<std::string> renderFolders() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path() / "tmp")) {
            if (entry.path().filename().string().starts_with("halvorin-preview-")) names.push_back(entry.path().string());
        }
        return names;
    }

    std::size_t povrayStarts() const {
        std::size_t n = 0;
        for (const std::string& line : starts->lines()) n += line.starts_with("start ");
        return n;
    }
};

TEST(PreviewReads, SnippetsAndTemplatesAreReadOnlyAsRegularFilesWithinTheBound) {
    ReadsRun run;
    const fs::path def = run.folder.path() / "DEF";
    fs::remove(def / "A.DEF");
    ASSERT_EQ(::mkfifo((def / "A.DEF").c_str(), 0600), 0);
    fs::remove(def / "B.DEF");
    fs::create_symlink("/dev/tty", def / "B.DEF");
    fs::remove(def / "C.DEF");
    fs::create_symlink("/dev/zero", def / "C.DEF");
    makeSparse(def / "D.DEF", off_t{3} << 30);
    run.start();
    struct Case {
        const char* key;
        const char* line;
    };
    const Case cases[] = {
        {"F2", "DEF\\A.DEF is not a regular file"},
        {"F2", "DEF\\B.DEF is not a regular file"},
        {"F2", "DEF\\C.DEF is not a regular file"},
        {"F2", "DEF\\D.DEF is larger than 16 MB, too large to preview"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(run.previewLine(c.key, c.line).starts_with(c.line)) << c.line;
        run.session->sendKeys({"Down"});
    }
    // The templates, once TEMP.POV is made from the header: the footer
    // that F5 adds, the header that F2 frames the object with (Epsilon, a
    // good snippet).
    for (const std::string& target : {std::string("/dev/tty"), std::string("/dev/zero"), std::string()}) {
        for (const char* name : {"ENDPOV.POV", "NEWPOV.POV"}) {
            const fs::path file = run.folder.path() / name;
            fs::remove(file);
            if (target.empty()) {
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            } else {
                fs::create_symlink(target, file);
            }
        }
        const std::string what = target.empty() ? "a FIFO" : target;
        EXPECT_TRUE(run.previewLine("F5", "ENDPOV.POV is not a regular file").starts_with("ENDPOV.POV")) << what;
        EXPECT_TRUE(run.previewLine("F2", "NEWPOV.POV is not a regular file").starts_with("NEWPOV.POV")) << what;
    }
    EXPECT_EQ(run.povrayStarts(), 0u) << "nothing was rendered";
}

TEST(PreviewReads, APictureThatIsNotThePictureAskedForIsALine) {
    ReadsRun run;
    run.start();
    struct Case {
        std::string plant;
        std::string line;
    };
    const Case cases[] = {
        {"exec cat /dev/zero", "POV-Ray's picture is too large for 320 x 192 pixels"},
        {"printf 'P6\\n2 2\\n255\\n012345678901'", "POV-Ray's picture is 2 x 2 pixels, not 320 x 192"},
        {"printf 'P6\\n320 192\\n255\\nxx'", "POV-Ray's picture is not as long as its header says"},
        {"printf 'GIF89a'", "POV-Ray's picture is not a PPM picture"},
        // A picture file of its own is refused: nothing comes.
        {"{ " + kWholePicture + "; } > preview.ppm; exit 0", "POV-Ray sent no picture"},
    };
    for (const Case& c : cases) {
        run.setPovray(c.plant);
        EXPECT_TRUE(run.previewLine("F2", c.line).starts_with(c.line)) << c.plant;
    }
    EXPECT_EQ(run.povrayStarts(), 5u);
    EXPECT_TRUE(run.renderFolders().empty());
    EXPECT_EQ(keptPictures(run.folder.path() / "cache"), 0u) << "no such picture is kept";
}

TEST(PreviewReads, ACacheFolderOthersMayWriteIsNotUsedAndSaidOnce) {
    ReadsRun run;
    const fs::path cache = run.folder.path() / "cache" / "halvorin";
    fs::create_directories(cache);
    ASSERT_EQ(::chmod(cache.c_str(), 0777), 0);
    run.start();
    const std::string first = run.previewLine("F2", "rendered in");
    EXPECT_TRUE(first.starts_with("Cache folder not used (others may write it) - \"Alpha\" (DEF\\A.DEF): rendered in"))
        << first;
    const std::string second = run.previewLine("F2", "rendered in");
    EXPECT_TRUE(second.starts_with("\"Alpha\" (DEF\\A.DEF): rendered in")) << second;
    EXPECT_EQ(run.povrayStarts(), 2u) << "nothing was taken from the folder";
    EXPECT_TRUE(fs::is_empty(cache)) << "nothing was written there";
}

TEST(PreviewReads, AnotherPovrayIsRenderedAfresh) {
    ReadsRun run;
    run.start();
    run.previewLine("F2", "rendered in");
    run.previewLine("F2", "from the cache");
    run.setPovray("# another version\n" + kWholePicture);
    run.previewLine("F2", "rendered in");
    EXPECT_EQ(run.povrayStarts(), 2u);
}

TEST(PreviewReads, AnyTmpdirGivesAPreviewAndTheRunGoesOn) {
    struct Case {
        const char* name;
        std::string tmpdir;
    };
    for (const Case& c : {Case{"missing", "/nonexistent/halvorin"}, Case{"a file", "FILE"}, Case{"relative", "tmp"},
                          Case{"empty", ""}}) {
        ReadsRun run;
        run.folder.write("a-file", "x");
        const std::string tmpdir = c.tmpdir == "FILE" ? (run.folder.path() / "a-file").string() : c.tmpdir;
        run.start({{"TMPDIR", tmpdir}});
        const std::string line = run.previewLine("F2", "rendered in");
        EXPECT_TRUE(line.starts_with("\"Alpha\" (DEF\\A.DEF): rendered in")) << c.name << ": " << line;
    }
}

// --view of what is no regular scene file: one line on standard error and
// status 1, at once.
TEST(PreviewReads, ViewOfWhatIsNotARegularSceneFileIsALineAndStatus1) {
    WorkFolder folder;
    folder.write("room/.keep", "");
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.pov").c_str(), 0600), 0);
    makeSparse(folder.path() / "big.pov", off_t{3} << 30);
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"room", "not a regular file"},
        {"fifo.pov", "not a regular file"},
        {"/dev/tty", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"big.pov", "larger than 16 MB, too large to view"},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.arguments = {"--view", c.path};
        options.env = {{"XDG_CACHE_HOME", (folder.path() / "cache").string()}};
        const auto session = startHalvorin(folder, options);
        EXPECT_EQ(session->waitForExit(), 1) << c.path;
        const std::string line = "halvorin: cannot read the scene " + c.path + ": " + c.reason;
        const Screen end = session->capture();
        EXPECT_TRUE(end.contains(line)) << line << "\n" << end.dump();
    }
}

#if HALVORIN_RENDER_TESTS

// The colour of the middle of the picture, which the sphere fills.
std::pair<int, int> middleColour(const Screen& s) { return {s.at(12, 40).fg, s.at(12, 40).bg}; }

// A snippet that reads a file of the working folder, and that file's text
// for a red picture and for a blue one.
struct ReadFile {
    const char* name;
    std::string snippet;
    std::string file;
    std::string red;
    std::string blue;
};

std::string ppmOf(unsigned char r, unsigned char g, unsigned char b) {
    std::string bytes = "P6\n2 2\n255\n";
    for (int i = 0; i < 4; ++i) bytes += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    return bytes;
}

constexpr const char* kShownSphere = "sphere { <0, 1, 0>, 1.5 ";
constexpr const char* kGlowing = " finish { ambient 1 diffuse 0 } }\r\n";

const ReadFile kReadFiles[] = {
    {"an include", "#include \"mine.inc\"\r\n" + std::string(kShownSphere) + "pigment { color Mine }" + kGlowing,
     "mine.inc", "#declare Mine = rgb <1, 0, 0>;\r\n", "#declare Mine = rgb <0, 0, 1>;\r\n"},
    {"an #fopen through concat", "#fopen F concat(\"col\", \"our.txt\") read\r\n#read (F, R, G, B)\r\n#fclose F\r\n" +
         std::string(kShownSphere) + "pigment { color rgb <R, G, B> }" + kGlowing,
     "colour.txt", "1, 0, 0\n", "0, 0, 1\n"},
    {"an image map through concat",
     std::string(kShownSphere) + "pigment { image_map { ppm concat(\"pi\", \"c.ppm\") } translate -0.5 scale 4 }" + kGlowing,
     "pic.ppm", ppmOf(255, 0, 0), ppmOf(0, 0, 255)},
    {"an image map through /proc/self/cwd",
     std::string(kShownSphere) + "pigment { image_map { ppm \"/proc/self/cwd/lib/pic.ppm\" } translate -0.5 scale 4 }" +
         kGlowing,
     "pic.ppm", ppmOf(255, 0, 0), ppmOf(0, 0, 255)},
};

void PrintTo(const ReadFile& c, std::ostream* out) { *out << c.name; }

class PreviewReadsFile : public ::testing::TestWithParam<ReadFile> {};

// The picture is rendered again, never taken from the cache, and shows
// the file as it is now.
TEST_P(PreviewReadsFile, AChangedFileGivesANewPicture) {
    const ReadFile& c = GetParam();
    WorkFolder folder;
    folder.copyLibrary();
    folder.write(c.file, c.red);
    folder.write("DEF/SPHERE.DEF", c.snippet);
    RunOptions options;
    options.arguments = {"--preview"};
    options.env = {{"XDG_CACHE_HOME", (folder.path() / "cache").string()}, {"COLORTERM", ""}};
    const auto session = startHalvorin(folder, options);
    passIntroduction(*session);
    highlightFrom(*session, 1, 21);  // Sphere
    session->waitForText(kFooter);
    const auto look = [&] {
        session->sendKeys({"F2"});
        const Screen s = session->waitFor("the picture", [](const Screen& x) {
            return x.row(25).find("\"Sphere\"") != std::string::npos && x.row(25).find("any key returns") != std::string::npos;
        }, kRenderTimeout);
        session->sendText(" ");
        session->waitFor("the catalogue", [](const Screen& x) { return x.row(25).starts_with(kFooter); });
        return s;
    };
    const Screen red = look();
    EXPECT_NE(red.row(25).find("rendered in"), std::string::npos) << red.row(25);
    folder.write(c.file, c.blue);
    const Screen blue = look();
    EXPECT_NE(blue.row(25).find("rendered in"), std::string::npos) << blue.row(25);
    EXPECT_NE(middleColour(red), middleColour(blue)) << "the changed file is seen";
    const Screen again = look();
    EXPECT_NE(again.row(25).find("rendered in"), std::string::npos) << "never from the cache: " << again.row(25);
    EXPECT_EQ(middleColour(again), middleColour(blue));
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewReadsFile, ::testing::ValuesIn(kReadFiles),
                         [](const ::testing::TestParamInfo<ReadFile>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p)) != 0) name += *p;
                             }
                             return name;
                         });

TEST(PreviewReads, ViewPassesPovraysErrorLineThroughThePrintableFilter) {
    WorkFolder folder;
    folder.write("evil.pov", "#error \"A\x1b]2;PWNED\x07\x1b[2JB\"\n");
    RunOptions options;
    options.arguments = {"--view", "evil.pov"};
    options.env = {{"XDG_CACHE_HOME", (folder.path() / "cache").string()}};
    const auto session = startHalvorin(folder, options);
    const std::string titleBefore = session->capture().title;
    EXPECT_EQ(session->waitForExit(kRenderTimeout), 1);
    const Screen end = session->capture();
    EXPECT_TRUE(end.contains("halvorin: File 'preview.pov' line 1: Parse Error:")) << end.dump();
    EXPECT_TRUE(end.contains("A?]2;PWNED??[2JB")) << end.dump();
    EXPECT_NE(end.title, "PWNED");
    EXPECT_EQ(end.title, titleBefore);
}

#endif  // HALVORIN_RENDER_TESTS

}  // namespace
}  // namespace halvorin::e2e
