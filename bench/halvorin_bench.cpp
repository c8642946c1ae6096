// The performance report: every figure measured several times beside its
// baseline in one run, printed as the median with its ratio and PASS or MISS
// against the goal. Always exits 0: it reports, it does not judge the build.
#include "bench/bench_folder.hpp"
#include "bench/pty_session.hpp"
#include "bench/snippet_copy.hpp"
#include "bench/yardsticks.hpp"

#include "app/catalogue_grid.hpp"
#include "app/names.hpp"
#include "app/side_pane.hpp"
#include "console/text_screen.hpp"
#include "picture/half_blocks.hpp"
#include "preview/framing.hpp"
#include "preview/picture_source.hpp"
#include "preview/povray_render.hpp"
#include "preview/installed_previews.hpp"
#include "preview/preview_cache.hpp"
#include "preview/scene_files.hpp"
#include "preview/shipped_previews.hpp"
#include "sysio/scene_insert.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef HALVORIN_PROGRAM
// Runs the program in terminal sessions, times copies and renders beside it, and prints medians
// against baselines and goals. Each group of figures goes through run, which skips groups not
// asked for and turns an exception into an error row, so that the later groups still run. A
// typical group makes a working folder, starts a session in it, lets the screen settle, then takes
// a mark in the output or a time and sends a key. The groups append to one vector of figures,
// printed at the end. The insert and memory groups share one folder with a large snippet, made at
// first use.
#define HALVORIN_PROGRAM "app/halvorin"
#endif
#ifndef HALVORIN_LIBRARY_DIR
#define HALVORIN_LIBRARY_DIR "library"
#endif

namespace halvorin::bench {

namespace {

namespace fs = std::filesystem;

// writeMesh keeps to whole 80-byte lines, so the file has 838860 lines and 67108800 bytes, which
// the insert report prints as 67.1 MB.
constexpr std::size_t kMeshBytes = 64u * 1024u * 1024u;
constexpr double kEscapeTimeoutMs = 40;  // the key decoder's silence after a lone ESC

constexpr const char* kIntroPrompt = "Press any key to continue";
constexpr const char* kCatalogueFooter = "Press Escape to save and exit";
constexpr const char* kSavePrompt = "Save As what file name -->";
// Goes index by index with kFramePlaces, whose pairs are row and column: the first text stands at
// row 1, column 33. catalogueBaseline walks both with one index, so a text added here needs its
// place there.
constexpr const char* kFrameTexts[] = {kTitle, "Press <Enter> to insert the highlighted object", kCatalogueFooter};
constexpr int kFramePlaces[][2] = {{1, 33}, {TextScreen::kWindowRows, 1}, {TextScreen::kRows, 1}};

struct Settings {
    std::string program = HALVORIN_PROGRAM;
    fs::path library = HALVORIN_LIBRARY_DIR;
    int reps = 7;
    int idleSeconds = 10;
    std::string only;  // one group of figures: idle, terminal, insert, memory or preview
};

// The texts are ready for the table, while pass is worked out by the caller from unrounded
// numbers: a ratio of 1.304 prints as 1.30 and misses a goal of 1.3.
struct Figure {
    std::string name;
    std::string measured;
    std::string baseline;
    std::string ratio;
    std::string goal;
    bool pass = false;
};

// Takes a copy because it sorts. With the default 7 runs it is the fourth smallest value, so a
// single slow run does not move it far; no values give 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The pattern must hold exactly one conversion for a double; text beyond 63 characters is cut off.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

double millisBetween(Clock::time_point from, Clock::time_point to) {
    // A duration of doubles keeps the fractions of a millisecond that a whole-number cast would
    // drop.
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The program's PATH: the POV-Ray it finds there is part of the cache's key.
constexpr const char* kProgramPath = "/usr/bin:/bin";

std::vector<std::string> environment(const BenchFolder& folder) {
    // COMSPEC names the interpreter of the splash command: /bin/true ends at
    // once, so the splash costs a spawn and nothing more.
    return {"TERM=xterm-256color", "LANG=C.UTF-8", "COMSPEC=/bin/true", std::string("PATH=") + kProgramPath,
            "HOME=" + folder.path().string()};
}

std::unique_ptr<PtySession> startHalvorin(const Settings& settings, const BenchFolder& folder) {
    return std::make_unique<PtySession>(std::vector<std::string>{settings.program}, folder.path().string(),
                                        environment(folder));
}

// When the introduction's prompt was read.
Clock::time_point waitForIntroduction(PtySession& session) { return session.waitForText(kIntroPrompt, Millis(10000)); }

// From the introduction on, one key, until the catalogue screen is drawn and
// the program waits: the bytes it sent meanwhile.
std::string passIntroduction(PtySession& session) {
    // Lets the rest of the introduction arrive before the mark, so that it is not counted with the
    // catalogue.
    session.waitQuiet(Millis(50), Millis(2000));
    const std::size_t mark = session.output().size();
    session.send(" ");
    session.waitForText(kCatalogueFooter, Millis(10000));
    // The footer's arrival does not show that the whole screen has been sent; the bytes are cut
    // out after a pause.
    session.waitQuiet(Millis(150), Millis(5000));
    return session.output().substr(mark);
}

// The catalogue's own bytes: what follows the blanks that cleared the
// introduction (the last run of 80 blanks in the burst).
std::string afterLastClear(const std::string& burst) {
    const std::string blankRow(TextScreen::kColumns, ' ');
    // Searching from the end finds the last 80 blanks even of a longer run, so the text returned
    // starts right after the run. Without such a run the whole burst counts.
    const std::size_t at = burst.rfind(blankRow);
    return at == std::string::npos ? burst : burst.substr(at + blankRow.size());
}

std::size_t cursorMoveBytes(int row, int column) {
    // Builds the sequence just to measure it: row 5, column 10 takes 7 bytes, the ESC included.
    return ("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H").size();
}

// The glyphs of the catalogue screen plus one absolute cursor move for each
// label and each line of the frame.
double catalogueBaseline() {
    std::size_t bytes = 0;
    for (int item = 1; item <= kCatalogueItems; ++item) {
        // The labels alone make 60 times 26, or 1560 bytes; the moves come on top and vary with
        // the digits of row and column.
        bytes += catalogueLabel(item).size() + cursorMoveBytes(grid::row(item), grid::column(item));
    }
    for (std::size_t k = 0; k < std::size(kFrameTexts); ++k) {
        bytes += std::string_view(kFrameTexts[k]).size() + cursorMoveBytes(kFramePlaces[k][0], kFramePlaces[k][1]);
    }
    return static_cast<double>(bytes);
}

struct InteractiveSamples {
    std::vector<double> trueMs, startMs, catalogueBytes, arrowBytes, escapeMs;
    // write calls from the key at the introduction to the catalogue screen
    // (the copy of the header into TEMP.POV included), and for one arrow key
    std::vector<double> catalogueWrites, arrowWrites;
    // --preview: the terminal answers the question about pictures as xterm
    // -ti vt340 does, or not at all.
    std::vector<double> answeredPreviewMs, silentPreviewMs;
};

// The xterm -ti vt340's device attributes: a VT340 (class 63) with sixel.
constexpr const char* kVt340Attributes = "\x1b[?63;1;2;4;6;9;15;16;22;28c";

double previewStartMs(const Settings& settings, const BenchFolder& folder, bool answered) {
    PtySession session({settings.program, "--preview"}, folder.path().string(), environment(folder));
    // Set before the wait for the introduction, because the program asks its question on the way
    // there.
    if (answered) session.answerDeviceAttributes(kVt340Attributes);
    return millisBetween(session.started(), waitForIntroduction(session));
}

void sampleInteractive(const Settings& settings, InteractiveSamples& s) {
    const BenchFolder folder;
    makeWorkingFolder(folder, settings.library, 0);
    {
        PtySession baseline({"/bin/true"}, folder.path().string(), environment(folder));
        const RunEnd end = baseline.waitForEnd(Millis(5000));
        s.trueMs.push_back(millisBetween(baseline.started(), end.at));
    }
    s.answeredPreviewMs.push_back(previewStartMs(settings, folder, true));
    s.silentPreviewMs.push_back(previewStartMs(settings, folder, false));
    const auto session = startHalvorin(settings, folder);
    const Clock::time_point shown = waitForIntroduction(*session);
    s.startMs.push_back(millisBetween(session->started(), shown));
    session->waitQuiet(Millis(50), Millis(2000));
    const long long writesBefore = writeCalls(session->pid());
    const std::string burst = passIntroduction(*session);
    s.catalogueWrites.push_back(static_cast<double>(writeCalls(session->pid()) - writesBefore));
    s.catalogueBytes.push_back(static_cast<double>(afterLastClear(burst).size()));
    for (int press = 0; press < 3; ++press) {
        const std::size_t mark = session->output().size();
        const long long writes = writeCalls(session->pid());
        session->send("\x1b[B");
        session->waitQuiet(Millis(100), Millis(2000));
        s.arrowBytes.push_back(static_cast<double>(session->output().size() - mark));
        s.arrowWrites.push_back(static_cast<double>(writeCalls(session->pid()) - writes));
    }
    const Clock::time_point pressed = Clock::now();
    session->send("\x1b");
    s.escapeMs.push_back(millisBetween(pressed, session->waitForText(kSavePrompt, Millis(5000))));
}

void addInteractiveFigures(const Settings& settings, std::vector<Figure>& figures) {
    InteractiveSamples s;
    for (int rep = 0; rep < settings.reps; ++rep) sampleInteractive(settings, s);

    const double arrow = median(s.arrowBytes);
    const double labels = 2.0 * kLabelLength;
    figures.push_back({"bytes for one arrow key at the catalogue", format("%.0f B", arrow), format("%.0f B", labels),
                       format("%.2f", arrow / labels), "<= 120 B", arrow <= 120});

    const double screen = median(s.catalogueBytes);
    const double screenBase = catalogueBaseline();
    figures.push_back({"bytes for the catalogue screen (60 labels)", format("%.0f B", screen),
                       format("%.0f B", screenBase), format("%.2f", screen / screenBase), "<= 1.3x",
                       screen / screenBase <= 1.3});

    // One write for the screen before the program waits; the header's copy
    // into TEMP.POV adds its own.
    const double screenWrites = median(s.catalogueWrites);
    figures.push_back({"write calls for the catalogue screen", format("%.0f", screenWrites), "1 + the header's",
                       "-", "<= 4", screenWrites <= 4});
    const double arrowWrites = median(s.arrowWrites);
    figures.push_back({"write calls for one arrow key", format("%.0f", arrowWrites), "1", format("%.2f", arrowWrites),
                       "1", arrowWrites <= 1});

    const double escape = median(s.escapeMs);
    figures.push_back({"Escape to the save prompt on screen", format("%.1f ms", escape),
                       format("%.0f ms", kEscapeTimeoutMs), format("+%.1f ms", escape - kEscapeTimeoutMs),
                       "<= +50 ms", escape - kEscapeTimeoutMs <= 50});

    const double start = median(s.startMs);
    const double trueStart = median(s.trueMs);
    figures.push_back({"start to the introduction screen", format("%.1f ms", start),
                       format("%.1f ms", trueStart), format("+%.1f ms", start - trueStart), "<= +20 ms",
                       start - trueStart <= 20});

    // The question about pictures, against the start without options.
    for (const auto& [what, samples] : {std::pair{"--preview start, answered as xterm -ti vt340", &s.answeredPreviewMs},
                                        std::pair{"--preview start, no answer", &s.silentPreviewMs}}) {
        const double preview = median(*samples);
        figures.push_back({what, format("%.1f ms", preview), format("%.1f ms", start),
                           format("+%.1f ms", preview - start), "<= +100 ms", preview - start <= 100});
    }
}

// The CPU time the runs use while they wait for a key for idleSeconds, in
// ms per 10 s: the median over the runs.
double idleCpuPer10s(const Settings& settings, const std::vector<std::unique_ptr<PtySession>>& sessions) {
    // Reads every counter before the one sleep, so that all sessions idle through the same
    // interval and 7 runs cost 10 seconds instead of 70.
    std::vector<long long> before;
    for (const auto& session : sessions) before.push_back(cpuNanoseconds(session->pid()));
    std::this_thread::sleep_for(std::chrono::seconds(settings.idleSeconds));
    std::vector<double> usedMs;
    for (std::size_t k = 0; k < sessions.size(); ++k) {
        const double ms = static_cast<double>(cpuNanoseconds(sessions[k]->pid()) - before[k]) / 1e6;
        // Scales to 10 seconds whatever the interval: 2 ms used in 5 seconds count as 4 ms.
        usedMs.push_back(ms * 10.0 / settings.idleSeconds);
    }
    return median(usedMs);
}

void addIdleFigure(const Settings& settings, std::vector<Figure>& figures) {
    // Declared before the sessions, so that the sessions are destroyed first and no folder is
    // removed under a running program.
    std::vector<std::unique_ptr<BenchFolder>> folders;
    std::vector<std::unique_ptr<PtySession>> sessions;
    for (int rep = 0; rep < settings.reps; ++rep) {
        folders.push_back(std::make_unique<BenchFolder>());
        makeWorkingFolder(*folders.back(), settings.library, 0);
        sessions.push_back(startHalvorin(settings, *folders.back()));
        waitForIntroduction(*sessions.back());
        // Returns once the catalogue has gone quiet; its drawing must be over before the CPU
        // counters are first read.
        passIntroduction(*sessions.back());
    }
    const double used = idleCpuPer10s(settings, sessions);
    figures.push_back({"CPU while waiting at the catalogue, per 10 s", format("%.3f ms", used), "0 ms", "-",
                       "<= 10 ms", used <= 10});
}

void addInsertFigure(const Settings& settings, const BenchFolder& folder, std::vector<Figure>& figures) {
    const std::string mesh = folder.file("DEF/MESH.DEF");
    const std::string floorOut = folder.file("FLOOR.OUT");
    const std::string catOut = folder.file("CAT.OUT");
    const std::string temp = folder.file(kWorkingFile);
    appendInPlainWrites(mesh, floorOut);  // warms the page cache
    // The warm-up's output goes, so that the first timed copy starts without a file in place as
    // the later ones do.
    fs::remove(floorOut);
    std::vector<double> floorS, channelS, catS, wholeS;
    for (int rep = 0; rep < settings.reps; ++rep) {
        // Alternate which copy goes first: the second one meets the first
        // one's dirty pages being written back.
        if (rep % 2 == 0) {
            floorS.push_back(appendInPlainWrites(mesh, floorOut));
            channelS.push_back(appendThroughChannels(folder.path().string(), "MESH.DEF"));
        } else {
            channelS.push_back(appendThroughChannels(folder.path().string(), "MESH.DEF"));
            floorS.push_back(appendInPlainWrites(mesh, floorOut));
        }
        catS.push_back(appendWithCat(mesh, catOut));
        // A difference in size is only a warning; the time still counts towards the median.
        if (fileSize(temp) != fileSize(mesh)) std::printf("warning: the channel copy differs in size from the snippet\n");
        // Clears all three outputs, so that insertWhole finds no working file and the next
        // repetition's copies start from nothing.
        for (const auto& out : {floorOut, catOut, temp}) fs::remove(out);
        wholeS.push_back(insertWhole(folder.path().string(), "MESH.DEF"));
        fs::remove(temp);
    }
    // The samples are in seconds, the figures in milliseconds.
    const double channels = median(channelS) * 1000;
    const double floor = median(floorS) * 1000;
    const double cat = median(catS) * 1000;
    std::printf("insert of %.1f MB: channel layer %.1f ms, 512-byte write floor %.1f ms, cat %.1f ms\n",
                static_cast<double>(fileSize(mesh)) / 1e6, channels, floor, cat);
    // The ratio column holds two numbers: 120 ms against a floor of 100 ms and a cat of 60 ms
    // reads 1.20 (cat 2.00). Only the first is held to the goal.
    figures.push_back({"insert a 64 MB snippet (channel layer)", format("%.1f ms", channels),
                       format("%.1f ms", floor), format("%.2f", channels / floor) + format(" (cat %.2f)", channels / cat),
                       "<= 1.3x floor", channels / floor <= 1.3});
    // The --preview run's insert writes a new file and flushes it to disk
    // before it replaces TEMP.POV: no goal, the price of a whole insert.
    const double whole = median(wholeS) * 1000;
    std::printf("whole insert (--preview) of the same snippet: %.1f ms\n", whole);
    // With no goal to miss, pass is simply true and the row prints PASS. Its baseline is the
    // channel layer's median from above.
    figures.push_back({"insert a 64 MB snippet whole (--preview)", format("%.1f ms", whole), format("%.1f ms", channels),
                       format("%.2f", whole / channels), "-", true});
}

// A sparse file of `length` bytes: `head` at its start, `tail` at its end,
// everything between a hole.
void writeSparseFile(const std::string& path, off_t length, const std::string& head, const std::string& tail) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::ftruncate(fd, length) == 0 &&
                         ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                         ::pwrite(fd, tail.data(), tail.size(), length - static_cast<off_t>(tail.size())) ==
                             static_cast<ssize_t>(tail.size());
    if (fd >= 0) ::close(fd);
    if (!written) throw std::runtime_error("cannot write the sparse file " + path);
}

void writeDenseFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

off_t diskBytes(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<off_t>(info.st_blocks) * 512 : 0;
}

// Sparse files cost what their data costs: a 3 GB snippet of holes and
// 128 KiB of lines inserted beside the same lines without the holes, a
// 30 GB page read beside the same page without them, and a 1 GB header
// copied with its holes kept.
void addSparseFigures(const Settings& settings, std::vector<Figure>& figures) {
    const BenchFolder folder;
    makeWorkingFolder(folder, settings.library, 0);
    const std::string root = folder.path().string();
    std::string lines;
    while (lines.size() < 64 * 1024) lines += "  triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> }\r\n";
    writeSparseFile(folder.file("DEF/SPARSE.DEF"), off_t{3} << 30, lines, lines);
    writeDenseFile(folder.file("DEF/DENSE.DEF"), lines + lines);
    // The hole stands inside the page's text, where the reader must cross it.
    const std::string head = "2\r\nFirst\r\n";
    const std::string tail = "A.DEF\r\nSecond\r\nB.DEF\r\n";
    writeSparseFile(folder.file("SPARSE.TXT"), off_t{30} << 30, head, tail);
    writeDenseFile(folder.file("DENSE.TXT"), head + tail);
    writeSparseFile(folder.file("NEWPOV.POV"), off_t{1} << 30, "#version 3.7;\r\n", "\r\n");
    const std::string temp = folder.file(kWorkingFile);
    std::vector<double> sparseS, denseS, pageS, densePageS, headerS;
    off_t headerDisk = 0;
    for (int rep = 0; rep < settings.reps; ++rep) {
        sparseS.push_back(insertWhole(root, "SPARSE.DEF"));
        fs::remove(temp);
        denseS.push_back(insertWhole(root, "DENSE.DEF"));
        fs::remove(temp);
        pageS.push_back(readCatalogueFile(root, "SPARSE.TXT"));
        densePageS.push_back(readCatalogueFile(root, "DENSE.TXT"));
        headerS.push_back(copyHeader(root));
        headerDisk = diskBytes(temp);
        fs::remove(temp);
    }
    const double sparse = median(sparseS) * 1000;
    const double dense = median(denseS) * 1000;
    figures.push_back({"insert a 3 GB sparse snippet (128 KiB data)", format("%.2f ms", sparse),
                       format("%.2f ms", dense), format("%.2f", sparse / dense), "<= 2x its data",
                       sparse <= 2 * dense});
    const double sparsePage = median(pageS) * 1000;
    const double densePage = median(densePageS) * 1000;
    figures.push_back({"read a 30 GB sparse page", format("%.3f ms", sparsePage), format("%.3f ms", densePage),
                       format("%.2f", sparsePage / densePage), "<= 2x its data + 1 ms",
                       sparsePage <= 2 * densePage + 1});
    const double header = median(headerS) * 1000;
    figures.push_back({"copy a 1 GB sparse header, disk used", format("%.0f KiB", static_cast<double>(headerDisk) / 1024),
                       format("%.2f ms", header), "-", "< 1 MiB on disk", headerDisk < (1 << 20)});
}

void addMemoryFigure(const Settings& settings, const BenchFolder& folder, std::vector<Figure>& figures) {
    std::vector<double> peakKb, insertMs;
    for (int rep = 0; rep < settings.reps; ++rep) {
        // A new process for each repetition, because the peak memory read at its end covers the
        // whole run.
        const auto session = startHalvorin(settings, folder);
        waitForIntroduction(*session);
        passIntroduction(*session);
        const Clock::time_point pressed = Clock::now();
        // Enter and Escape go out together, so the save prompt can appear only after the insert is
        // done, and its arrival marks the end of the insert.
        session->send("\r\x1b");
        const Clock::time_point prompted = session->waitForText(kSavePrompt, Millis(120000));
        // Takes off the decoder's wait after the Escape: a prompt after 540 ms counts as 500 ms.
        insertMs.push_back(millisBetween(pressed, prompted) - kEscapeTimeoutMs);
        session->send("OUT.POV\r");
        const RunEnd end = session->waitForEnd(Millis(30000));
        peakKb.push_back(static_cast<double>(end.peakRssKb));
        // A scene that holds the snippet cannot be shorter than it, so a shorter file shows that
        // bytes were lost.
        if (fileSize(folder.file("OUT.POV")) < fileSize(folder.file("DEF/MESH.DEF"))) {
            std::printf("warning: the saved scene is shorter than the snippet\n");
        }
        // The next repetition saves under the same name and should find no file there.
        fs::remove(folder.file("OUT.POV"));
    }
    std::printf("insert of the 64 MB snippet in the running program (Enter to save prompt, less the Escape "
                "timeout): %.1f ms\n", median(insertMs));
    // From kilobytes to MiB: 6144 becomes 6.00.
    const double peak = median(peakKb) / 1024;
    figures.push_back({"peak memory, whole run with a 64 MB insert", format("%.2f MiB", peak), "-", "-", "< 8 MiB",
                       peak < 8});
}

// ---- previews ----

constexpr int kSphereItem = 21;  // "Sphere" in the shipped catalogue
// The sequence xterm sends for F2.
constexpr const char* kF2 = "\x1bOQ";

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shipped library as the working folder, with its own cache.
void makeLibraryFolder(const BenchFolder& folder, const fs::path& library) {
    fs::copy(library, folder.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::vector<std::string> previewEnvironment(const BenchFolder& folder) {
    std::vector<std::string> env = environment(folder);
    // Keeps the pictures in the benchmark's own folder, where addPreviewFigures and
    // sceneSoFarEntry look for them under cache/halvorin, and away from the user's cache.
    env.push_back("XDG_CACHE_HOME=" + folder.file("cache"));
    // Announces 24-bit colour, which the byte baseline of the preview picture assumes.
    env.push_back("COLORTERM=truecolor");
    // POV-Ray's folders go here, where the benchmark sees a render under way.
    fs::create_directories(folder.path() / "tmp");
    env.push_back("TMPDIR=" + folder.file("tmp"));
    return env;
}

// A preview run in `folder`, with the home and the cache of `home` (by
// default the folder itself).
std::unique_ptr<PtySession> startPreview(const Settings& settings, const BenchFolder& folder,
                                         const BenchFolder* home = nullptr, const std::vector<std::string>& more = {},
                                         int rows = TextScreen::kRows, int columns = TextScreen::kColumns) {
    std::vector<std::string> env = previewEnvironment(home ? *home : folder);
    env.insert(env.end(), more.begin(), more.end());
    auto session = std::make_unique<PtySession>(std::vector<std::string>{settings.program, "--preview"},
                                                folder.path().string(), env);
    if (rows != TextScreen::kRows || columns != TextScreen::kColumns) session->resize(rows, columns);
    waitForIntroduction(*session);
    passIntroduction(*session);
    for (int i = 1; i < kSphereItem; ++i) session->send("\x1b[B");
    session->waitQuiet(Millis(150), Millis(5000));
    return session;
}

// POV-Ray alone on the object's scene, with the preview's options, output
// thrown away: the time from its start to its end, in ms.
double renderAlone(const BenchFolder& folder, const std::string& scene) {
    const fs::path dir = folder.path() / "alone";
    fs::create_directories(dir);
    {
        // The stream lives in a block of its own, so the scene is flushed and closed before
        // POV-Ray opens it.
        std::ofstream out(dir / "preview.pov", std::ios::binary);
        out << scene;
    }
    std::vector<std::string> args{"povray", "+Ipreview.pov", "+Opreview.ppm"};
    for (const std::string& option : RenderSettings{}.options()) args.push_back(option);
    // Adds the working folder to POV-Ray's search path, as the scene is rendered in another
    // folder.
    args.push_back("+L" + folder.path().string());
    // The pointers lead into the strings of args, which must therefore stay unchanged until the
    // spawn. The null pointer ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The child carries the actions out in the order they were added: output must already point to
    // /dev/null when errors are made to follow it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The scene and picture names among the arguments are relative, so the child has to start in
    // dir.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // Read after all the preparation, so the time covers the spawn, the render and the wait for
    // its end.
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    // posix_spawnp looks povray up on the benchmark's own PATH, not on kProgramPath, and gives
    // back the error number instead of setting errno.
    const int rc = ::posix_spawnp(&child, "povray", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("povray could not be started");
    int status = 0;
    ::waitpid(child, &status, 0);
    const double ms = millisBetween(start, Clock::now());
    fs::remove_all(dir);
    return ms;
}

// The bytes of the caption row at their least: a cursor move, one SGR, 80 glyphs.
double captionBaseline() { return static_cast<double>(std::string("\x1b[25;1H\x1b[0;97;44m").size() + 80); }

void addPreviewFigures(const Settings& settings, std::vector<Figure>& figures) {
    const BenchFolder folder;
    makeLibraryFolder(folder, settings.library);
    const std::string header = readBytes(folder.file("NEWPOV.POV"));
    const std::string sphere = readBytes(folder.file("DEF/SPHERE.DEF"));
    // The scene F2 renders for the sphere edited by a comment line of its
    // own in each run, so that no run finds an earlier one's picture.
    const auto edited = [&](int rep) {
        const std::string snippet = sphere + "// edited " + std::to_string(rep) + "\r\n";
        std::ofstream(folder.file("DEF/SPHERE.DEF"), std::ios::binary | std::ios::trunc) << snippet;
        return objectScene(header, snippet).framed.text;
    };
    renderAlone(folder, edited(-1));  // warms the page cache for both
    const auto session = startPreview(settings, folder);
    std::vector<double> firstMs, aloneMs, cachedMs, pictureBytes, pictureBase, returnBytes, repaintBytes;
    for (int rep = 0; rep < settings.reps; ++rep) {
        const std::string scene = edited(rep);
        // Which render goes first alternates.
        if (rep % 2 == 1) aloneMs.push_back(renderAlone(folder, scene));
        Clock::time_point pressed = Clock::now();
        session->send(kF2);
        firstMs.push_back(millisBetween(pressed, session->waitForText("rendered in", Millis(60000))));
        if (rep % 2 == 0) aloneMs.push_back(renderAlone(folder, scene));
        session->waitQuiet(Millis(100), Millis(2000));
        session->send(" ");
        session->waitQuiet(Millis(100), Millis(2000));

        std::size_t mark = session->output().size();
        pressed = Clock::now();
        session->send(kF2);
        cachedMs.push_back(millisBetween(pressed, session->waitForText("from the cache", Millis(10000))));
        session->waitQuiet(Millis(100), Millis(2000));
        pictureBytes.push_back(static_cast<double>(session->output().size() - mark));
        const RenderSettings shown;
        const PreviewCache cache(folder.file("cache/halvorin"), shown.shownWidth, shown.shownHeight);
        const auto picture =
            cache.load(PreviewCache::keyFor(scene, renderIdentity(shown.describe(), kProgramPath)));
        if (!picture) throw std::runtime_error("the cache holds no picture of the object");
        pictureBase.push_back(static_cast<double>(minimalHalfBlockBytes(*picture, 1, ColourMode::TrueColour)) +
                              captionBaseline());

        mark = session->output().size();
        session->send(" ");
        session->waitQuiet(Millis(150), Millis(2000));
        returnBytes.push_back(static_cast<double>(session->output().size() - mark));
        // A full repaint of the catalogue, as a resize back to 80x25 sends it.
        session->resize(25, 81);
        session->waitQuiet(Millis(150), Millis(2000));
        mark = session->output().size();
        session->resize(25, 80);
        session->waitQuiet(Millis(150), Millis(2000));
        repaintBytes.push_back(static_cast<double>(session->output().size() - mark));
    }
    const double first = median(firstMs);
    const double alone = median(aloneMs);
    figures.push_back({"first F2 on an edited snippet, to the picture", format("%.0f ms", first),
                       format("%.0f ms", alone), format("%.2f", first / alone), "<= 0.75x POV-Ray", first / alone <= 0.75});
    const double cached = median(cachedMs);
    figures.push_back({"cached preview, F2 to the picture", format("%.1f ms", cached), "-", "-", "<= 50 ms",
                       cached <= 50});
    const double bytes = median(pictureBytes);
    const double base = median(pictureBase);
    figures.push_back({"bytes for one preview picture (24-bit)", format("%.0f B", bytes), format("%.0f B", base),
                       format("%.2f", bytes / base), "<= 1.3x minimal", bytes / base <= 1.3});
    const double back = median(returnBytes);
    const double repaint = median(repaintBytes);
    figures.push_back({"bytes for the return to the catalogue", format("%.0f B", back), format("%.0f B", repaint),
                       format("%.2f", back / repaint), "<= 1 repaint", back <= repaint});
}

// The regular files in a cache folder and its folders of each size.
std::size_t cachedPictures(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) ++n;
    }
    return n;
}

// A first F2 on shipped objects in a fresh working folder with an empty
// cache, each a first F2 (the highlight moves on between them), against
// POV-Ray alone on the first one's scene, which the build rendered instead.
void addShippedPreviewFigure(const Settings& settings, std::vector<Figure>& figures) {
    const BenchFolder folder;
    makeLibraryFolder(folder, settings.library);
    const std::string sphere =
        objectScene(readBytes(folder.file("NEWPOV.POV")), readBytes(folder.file("DEF/SPHERE.DEF"))).framed.text;
    const double alone = renderAlone(folder, sphere);
    const auto session = startPreview(settings, folder);
    std::vector<double> firstMs;
    for (int rep = 0; rep < settings.reps; ++rep) {
        const Clock::time_point pressed = Clock::now();
        session->send(kF2);
        firstMs.push_back(millisBetween(pressed, session->waitForText("installed preview", Millis(10000))));
        session->waitQuiet(Millis(100), Millis(2000));
        session->send(" ");
        session->waitQuiet(Millis(100), Millis(2000));
        session->send("\x1b[B");
        session->waitQuiet(Millis(100), Millis(2000));
    }
    if (cachedPictures(folder.file("cache/halvorin")) != 0) {
        std::printf("warning: the cache holds pictures after installed previews alone\n");
    }
    const double first = median(firstMs);
    figures.push_back({"first F2 on a shipped object, fresh install", format("%.1f ms", first),
                       format("%.0f ms", alone), format("%.3f", first / alone), "<= 50 ms", first <= 50});
}

// What a cached F2 picture takes on disk: in cells, the installed previews
// (the shipped objects' F2 pictures at 80 x 48); at 720 x 480, every
// seventh shipped object's F2 scene rendered at that size, eight at once.
// And how many fit under the cache's limit of each size's folder.
void addCacheFigures(const Settings& settings, std::vector<Figure>& figures) {
    const fs::path installed = fs::path(settings.program).parent_path().parent_path() / "share" /
                               std::string(kInstalledPreviewsFolder);
    std::vector<double> cells;
    for (const auto& entry : fs::directory_iterator(installed)) {
        if (entry.path().extension() == kPreviewEntrySuffix) cells.push_back(static_cast<double>(entry.file_size()));
    }
    if (cells.empty()) throw std::runtime_error("no installed previews in " + installed.string());
    const ShippedScenes shipped = shippedScenes(settings.library, "bench");
    std::vector<std::string> scenes;
    for (std::size_t i = 0; i < shipped.scenes.size(); i += 7) scenes.push_back(shipped.scenes[i].scene);
    std::vector<double> large;
    std::mutex held;  // a render's start and end, and the sizes
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < scenes.size(); i = next++) {
            std::unique_ptr<PictureRender> job;
            {
                const std::lock_guard<std::mutex> lock(held);
                job = PictureSource({}, {scenes[i], settings.library, RenderSettings{720, 480, 1}}).render();
            }
            const RenderOutcome outcome = job->toEnd();
            const std::lock_guard<std::mutex> lock(held);
            job.reset();
            if (outcome.kind == RenderOutcome::Kind::Picture) {
                large.push_back(static_cast<double>(encodeCacheEntry(outcome.picture).size()));
            }
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    if (large.empty()) throw std::runtime_error("no picture rendered at 720 x 480");
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (const double x : v) sum += x;
        return sum / static_cast<double>(v.size());
    };
    const double limit = static_cast<double>(kPreviewCacheLimit);
    const double largest = *std::max_element(large.begin(), large.end());
    std::printf("cache: %zu pictures at 80x48, mean %.0f bytes (%.0f raw); %zu at 720x480, mean %.0f, median %.0f, "
                "largest %.0f bytes (%d raw); limit %.0f MB a size\n",
                cells.size(), mean(cells), 3.0 * 80 * 48, large.size(), mean(large), median(large), largest,
                3 * 720 * 480, limit / (1024 * 1024));
    figures.push_back({"cached F2 picture at 80x48, bytes", format("%.0f", mean(cells)), format("%.0f raw", 3.0 * 80 * 48),
                       format("%.3f", mean(cells) / (3.0 * 80 * 48)), "-", true});
    figures.push_back({"cached F2 picture at 720x480, bytes", format("%.0f", mean(large)),
                       format("%.0f raw", 3.0 * 720 * 480), format("%.3f", mean(large) / (3.0 * 720 * 480)), "-", true});
    figures.push_back({"F2 pictures at 80x48 under the limit", format("%.0f", limit / mean(cells)), "-", "-", "-", true});
    const double fitLarge = limit / largest;
    figures.push_back({"F2 pictures at 720x480 under the limit, all of the largest", format("%.0f", fitLarge),
                       format("%.0f of the mean", limit / mean(large)), "-", ">= 300", fitLarge >= 300});
}

// The labels of INSERT.TXT, item 1 first.
std::vector<std::string> catalogueLabels(const BenchFolder& folder) {
    std::ifstream in(folder.file("INSERT.TXT"), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // getline takes off the LF; the CR of a CR LF line has to go too, or the label would not
        // match the text on the screen.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::string> labels;
    for (std::size_t i = 1; i < lines.size(); i += 2) labels.push_back(lines[i]);
    return labels;
}

// The scene so far's entry in the cache, as F5 looks it up.
fs::path sceneSoFarEntry(const BenchFolder& folder) {
    const std::string footer = readBytes(folder.file("ENDPOV.POV"));
    // Read afresh on each call, because an insert changes the working file and with it the key.
    // The text must match the program's scene byte for byte to find its entry.
    const std::string scene = readBytes(folder.file("TEMP.POV")) + std::string(textBeforeEnd(footer));
    const RenderSettings shown;
    const PreviewCache cache(folder.file("cache/halvorin"), shown.shownWidth, shown.shownHeight);
    return cache.entryPath(PreviewCache::keyFor(scene, renderIdentity(shown.describe(), kProgramPath)));
}

// After each insert the scene so far renders in the background: Down at
// once (while it renders) against Down after the rest (nothing renders),
// then F5, whose picture the background render left in the cache.
void addBackgroundFigures(const Settings& settings, std::vector<Figure>& figures) {
    const BenchFolder folder;
    makeLibraryFolder(folder, settings.library);
    const std::vector<std::string> labels = catalogueLabels(folder);
    const auto session = startPreview(settings, folder);
    std::vector<double> duringMs, restMs, f5Ms;
    // Follows the highlight in step with the program, which startPreview left on the sphere; down
    // is the one place that moves either.
    int item = kSphereItem;
    const auto down = [&] {
        ++item;
        const Clock::time_point pressed = Clock::now();
        session->send("\x1b[B");
        // Waits for the label of the item moved to. at throws when the highlight would pass the
        // last item, and run makes an error row of it; 7 repetitions of two moves end at item 35.
        const double ms = millisBetween(pressed, session->waitForText(labels.at(static_cast<std::size_t>(item - 1)), Millis(5000)));
        // Comes after the time was taken, so the pause is not part of the result.
        session->waitQuiet(Millis(50), Millis(2000));
        return ms;
    };
    for (int rep = 0; rep < settings.reps; ++rep) {
        session->send("\r");
        session->waitForText("Inserted", Millis(5000));
        // Down once POV-Ray renders: its folder is there.
        const Clock::time_point started = Clock::now() + Millis(10000);
        // previewEnvironment puts the program's temporary files in this folder, so an entry here
        // shows that a render is under way.
        while (fs::is_empty(folder.path() / "tmp")) {
            // started holds the latest moment to wait for, ten seconds on, not a starting time.
            if (Clock::now() > started) throw std::runtime_error("no background render started");
            std::this_thread::sleep_for(Millis(1));
        }
        duringMs.push_back(down());
        // The render may have ended before the key was answered, which would make this a sample at
        // rest. It is kept all the same, with the warning to tell.
        if (fs::is_empty(folder.path() / "tmp")) std::printf("warning: the render ended before the key's answer\n");
        const fs::path entry = sceneSoFarEntry(folder);
        const Clock::time_point deadline = Clock::now() + Millis(60000);
        // An entry under the scene's key shows that the background render has delivered, so the
        // next Down is timed at rest and F5 can be answered from the cache.
        while (!fs::exists(entry)) {
            if (Clock::now() > deadline) throw std::runtime_error("the background render kept no picture");
            std::this_thread::sleep_for(Millis(5));
        }
        restMs.push_back(down());
        const Clock::time_point pressed = Clock::now();
        // The sequence xterm sends for F5.
        session->send("\x1b[15~");
        f5Ms.push_back(millisBetween(pressed, session->waitForText("from the cache", Millis(10000))));
        session->waitQuiet(Millis(100), Millis(2000));
        // Closes the picture, so the next repetition's Enter goes to the catalogue and inserts the
        // item now highlighted.
        session->send(" ");
        session->waitQuiet(Millis(100), Millis(2000));
    }
    const double during = median(duringMs);
    const double rest = median(restMs);
    // The sign is always printed because the difference can go either way: 1.20 ms against 1.50 ms
    // shows as -0.30 ms.
    figures.push_back({"Down while the scene renders in the background", format("%.2f ms", during),
                       format("%.2f ms", rest), format("%+.2f ms", during - rest), "<= +5 ms", during - rest <= 5});
    const double f5 = median(f5Ms);
    figures.push_back({"F5 after a rest, to the picture", format("%.1f ms", f5), "-", "-", "<= 50 ms", f5 <= 50});
}

// A render of POV-Ray's is under way: its folder is in the run's TMPDIR.
bool rendering(const BenchFolder& folder) { return !fs::is_empty(folder.path() / "tmp"); }

void awaitRendering(const BenchFolder& folder, bool wanted, Millis timeout) {
    const auto until = Clock::now() + timeout;
    while (rendering(folder) != wanted) {
        if (Clock::now() > until) throw std::runtime_error(wanted ? "no render started" : "the renders did not end");
        std::this_thread::sleep_for(Millis(2));
    }
}

// The time from a key to the text it shows, then the program left quiet.
double keyToText(PtySession& session, std::string_view key, std::string_view text) {
    const Clock::time_point pressed = Clock::now();
    session.send(key);
    const double ms = millisBetween(pressed, session.waitForText(text, Millis(5000)));
    session.waitQuiet(Millis(50), Millis(2000));
    return ms;
}

// In a terminal of pixels the highlight that rests is rendered at the
// terminal's size in the background: Down, Up and Enter while that render
// runs against the same keys when nothing renders. The run at 80x25 in
// cells and the run with the pane: the bytes and time of Down without
// room against the run without options, and the rested highlight's picture
// in the pane after its rest.
void addRestFigures(const Settings& settings, std::vector<Figure>& figures) {
    const BenchFolder folder;
    makeLibraryFolder(folder, settings.library);
    const std::vector<std::string> labels = catalogueLabels(folder);
    const auto label = [&](int item) { return labels.at(static_cast<std::size_t>(item - 1)); };
    std::vector<double> during[3], idle[3];
    {
        const auto session = startPreview(settings, folder, nullptr, {"HALVORIN_GRAPHICS=sixel"});
        int item = kSphereItem;
        for (int rep = 0; rep < settings.reps; ++rep) {
            // The rest on the item starts its render; the keys come while it
            // runs, once POV-Ray is started (its folder is made before).
            awaitRendering(folder, true, Millis(10000));
            std::this_thread::sleep_for(Millis(30));
            during[0].push_back(keyToText(*session, "\x1b[B", label(++item)));
            during[1].push_back(keyToText(*session, "\x1b[A", label(--item)));
            during[2].push_back(keyToText(*session, "\r", "Inserted"));
            if (!rendering(folder)) std::printf("warning: the rested render ended before the keys' answers\n");
            // Every render done (the rested one, the scene so far): the same keys.
            awaitRendering(folder, false, Millis(60000));
            idle[0].push_back(keyToText(*session, "\x1b[B", label(++item)));
            idle[1].push_back(keyToText(*session, "\x1b[A", label(--item)));
            if (rendering(folder)) std::printf("warning: a render started before Enter without one\n");
            idle[2].push_back(keyToText(*session, "\r", "Inserted"));
            awaitRendering(folder, false, Millis(60000));
            session->send("\x1b[B");
            ++item;
            session->waitQuiet(Millis(50), Millis(2000));
        }
    }
    const char* names[] = {"Down", "Up", "Enter"};
    for (int k = 0; k < 3; ++k) {
        const double d = median(during[k]);
        const double i = median(idle[k]);
        figures.push_back({std::string(names[k]) + " while the rested highlight renders", format("%.2f ms", d),
                           format("%.2f ms", i), format("%+.2f ms", d - i), "<= +5 ms", d - i <= 5});
    }

    // No room: Down in the --preview run at 80x25 against the run without
    // options, bytes and time.
    std::vector<double> plainBytes, plainMs, previewBytes, previewMs;
    const auto downs = [&](PtySession& session, int from, std::vector<double>& bytes, std::vector<double>& ms) {
        for (int item = from; item < from + settings.reps; ++item) {
            const std::size_t mark = session.output().size();
            ms.push_back(keyToText(session, "\x1b[B", label(item + 1)));
            session.waitQuiet(Millis(150), Millis(2000));
            bytes.push_back(static_cast<double>(session.output().size() - mark));
        }
    };
    {
        const BenchFolder plainFolder;
        makeLibraryFolder(plainFolder, settings.library);
        PtySession plain({settings.program}, plainFolder.path().string(), previewEnvironment(plainFolder));
        waitForIntroduction(plain);
        passIntroduction(plain);
        // From the same object on as the --preview run: the same labels.
        for (int i = 1; i < kSphereItem; ++i) plain.send("\x1b[B");
        plain.waitQuiet(Millis(150), Millis(5000));
        downs(plain, kSphereItem, plainBytes, plainMs);
    }
    {
        const auto session = startPreview(settings, folder, nullptr, {"HALVORIN_GRAPHICS=cells"});
        downs(*session, kSphereItem, previewBytes, previewMs);
    }
    figures.push_back({"--preview at 80x25: bytes for Down", format("%.0f B", median(previewBytes)),
                       format("%.0f B", median(plainBytes)), format("%.2f", median(previewBytes) / median(plainBytes)),
                       "= without options", median(previewBytes) == median(plainBytes)});
    figures.push_back({"--preview at 80x25: Down to its answer", format("%.2f ms", median(previewMs)),
                       format("%.2f ms", median(plainMs)), format("%+.2f ms", median(previewMs) - median(plainMs)),
                       "<= +1 ms", median(previewMs) - median(plainMs) <= 1});

    // The pane at 130x40: Down, and the next object's picture beside the
    // screen; what counts is the time after the rest it waits for.
    for (const bool pixels : {false, true}) {
        const BenchFolder paneFolder;
        makeLibraryFolder(paneFolder, settings.library);
        const auto session = startPreview(settings, paneFolder, nullptr,
                                          {pixels ? "HALVORIN_GRAPHICS=sixel" : "HALVORIN_GRAPHICS=cells"}, 40, 130);
        std::vector<double> afterRest;
        int item = kSphereItem;
        for (int rep = 0; rep < settings.reps; ++rep) {
            // In pixels the picture in the cache: rested on and rendered
            // first (the pane says so once it is), then left for the one before.
            if (pixels) {
                session->send("\x1b[B");
                session->waitForText(label(item + 1) + ": from the cache", Millis(60000));
                session->send("\x1b[A");
                session->waitQuiet(Millis(150), Millis(5000));
            }
            const std::string state = pixels ? ": from the cache" : ": installed preview";
            const Clock::time_point pressed = Clock::now();
            session->send("\x1b[B");
            ++item;
            const double ms = millisBetween(pressed, session->waitForText(label(item) + state, Millis(5000)));
            afterRest.push_back(ms - kPaneRestMs);
            session->waitQuiet(Millis(100), Millis(5000));
        }
        const double after = median(afterRest);
        figures.push_back({std::string("pane: rested highlight's picture, ") + (pixels ? "sixel, cached" : "cells, installed"),
                           format("%.1f ms", after), std::to_string(kPaneRestMs) + " ms rest", "-", "<= 50 ms after the rest",
                           after <= 50});
    }
}

void addPreviewIdleFigure(const Settings& settings, std::vector<Figure>& figures) {
    // One working folder each (a folder has one run at a time), one cache.
    std::vector<std::unique_ptr<BenchFolder>> folders;
    // Destroyed before the folders, the first of which holds the cache that all the sessions use.
    std::vector<std::unique_ptr<PtySession>> sessions;
    for (int rep = 0; rep < settings.reps; ++rep) {
        folders.push_back(std::make_unique<BenchFolder>());
        makeLibraryFolder(*folders.back(), settings.library);
        sessions.push_back(startPreview(settings, *folders.back(), folders.front().get()));
        sessions.back()->send(kF2);
        // The shipped sphere's picture was rendered when the program was built.
        sessions.back()->waitForText("installed preview", Millis(60000));
        // The picture must be fully sent before the CPU counters are read, or its drawing would
        // count as idling.
        sessions.back()->waitQuiet(Millis(100), Millis(2000));
    }
    const double used = idleCpuPer10s(settings, sessions);
    // Held to the same 10 ms as waiting at the catalogue.
    figures.push_back({"CPU while a preview is shown, per 10 s", format("%.3f ms", used), "0 ms", "-", "0 (as idle)",
                       used <= 10});
}

// ---- colours ----

// The picture blurred as the eye blurs half-block pixels: a 3x3 binomial
// filter, the edges weighted by what lies inside. Channels in a row.
std::vector<double> eyeBlur(const Image& image) {
    constexpr int kWeights[3] = {1, 2, 1};
    std::vector<double> out;
    out.reserve(image.pixels.size() * 3);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            double sum[3] = {0, 0, 0};
            double weights = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (x + dx < 0 || y + dy < 0 || x + dx >= image.width || y + dy >= image.height) continue;
                    const Rgb p = image.at(x + dx, y + dy);
                    const double w = kWeights[dx + 1] * kWeights[dy + 1];
                    sum[0] += w * p.r;
                    sum[1] += w * p.g;
                    sum[2] += w * p.b;
                    weights += w;
                }
            }
            for (const double channel : sum) out.push_back(channel / weights);
        }
    }
    return out;
}

std::vector<double> channels(const Image& image) {
    std::vector<double> out;
    for (const Rgb& p : image.pixels) out.insert(out.end(), {double(p.r), double(p.g), double(p.b)});
    return out;
}

double psnr(const std::vector<double>& a, const std::vector<double>& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
    const double mse = std::max(squares / static_cast<double>(a.size()), 1e-9);
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// The colours a 256-colour terminal shows for the half-block cells of the
// picture (its width 80, its height even): the cells played back in order,
// each index as the xterm palette has it (urxvt's is the same).
Image shownIn256(const Image& picture, ColourMode mode) {
    const std::string bytes = encodeHalfBlocks(picture, 1, mode);
    Image shown{picture.width, picture.height, std::vector<Rgb>(picture.pixels.size())};
    int upper = 16;
    int lower = 16;
    std::size_t cell = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] == '\x1b') {
            const std::size_t end = bytes.find_first_of("Hm", i + 2);
            const std::string params = bytes.substr(i + 2, end - i - 2);
            if (const std::size_t at = params.find("38;5;"); at != std::string::npos) upper = std::atoi(&params[at + 5]);
            if (const std::size_t at = params.find("48;5;"); at != std::string::npos) lower = std::atoi(&params[at + 5]);
            i = end + 1;
            continue;
        }
        const auto width = static_cast<std::size_t>(picture.width);
        const std::size_t top = 2 * (cell / width) * width + cell % width;
        shown.pixels[top] = xtermColour(upper);
        shown.pixels[top + width] = xtermColour(lower);
        ++cell;
        i += std::string_view("\u2580").size();
    }
    return shown;
}

// Every installed preview (the shipped objects' 80x48 renders) shown in
// 256 colours, by the plain cube and by libchafa, against the render.
void addColourFigures(const Settings& settings, std::vector<Figure>& figures) {
    const fs::path folder = fs::path(settings.program).parent_path().parent_path() / "share" /
                            std::string(kInstalledPreviewsFolder);
    std::vector<double> cubeSeen, chafaSeen, cubePixels, chafaPixels;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto picture = decodeCacheEntry(readBytes(entry.path()), kInstalledSettings.shownWidth, kInstalledSettings.shownHeight);
        if (!picture || picture->height % 2 != 0) continue;
        const Image cube = shownIn256(*picture, ColourMode::Palette256);
        const Image chafa = shownIn256(*picture, ColourMode::Dithered256);
        const std::vector<double> seen = eyeBlur(*picture);
        cubeSeen.push_back(psnr(seen, eyeBlur(cube)));
        chafaSeen.push_back(psnr(seen, eyeBlur(chafa)));
        cubePixels.push_back(psnr(channels(*picture), channels(cube)));
        chafaPixels.push_back(psnr(channels(*picture), channels(chafa)));
    }
    if (cubeSeen.empty()) throw std::runtime_error("no installed previews in " + folder.string());
    // Pixel by pixel the nearest colour is the best any mapping can do;
    // what the eye sees of an area is where diffusion wins.
    std::printf("256 colours, %zu installed previews, PSNR pixel by pixel: plain cube %.2f dB, libchafa %.2f dB\n",
                cubeSeen.size(), median(cubePixels), median(chafaPixels));
    const double cube = median(cubeSeen);
    const double chafa = median(chafaSeen);
    figures.push_back({"256-colour picture vs render, PSNR as seen", format("%.2f dB", chafa),
                       format("%.2f dB", cube), format("%+.2f dB", chafa - cube), ">= +2 dB", chafa - cube >= 2});
}

std::string firstLineOf(const char* path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // rfind from position 0 matches at the start of the line only. The text begins two
        // characters past the colon, after the blank that follows it.
        if (line.rfind(key, 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown";
}

void printMachine() {
    // Zeroed, so that release is an empty string should uname fail.
    utsname name{};
    ::uname(&name);
    std::printf("machine: %ld CPUs, %s, Linux %s\n", ::sysconf(_SC_NPROCESSORS_ONLN),
                firstLineOf("/proc/cpuinfo", "model name").c_str(), name.release);
}

void printFigures(const std::vector<Figure>& figures) {
    // The widths must match those of the rows below for the columns to line up.
    std::printf("\n%-46s %12s %12s %18s  %-14s %s\n", "figure", "median", "baseline", "ratio", "goal", "result");
    for (const Figure& f : figures) {
        std::printf("%-46s %12s %12s %18s  %-14s %s\n", f.name.c_str(), f.measured.c_str(), f.baseline.c_str(),
                    f.ratio.c_str(), f.goal.c_str(), f.pass ? "PASS" : "MISS");
    }
}

// The name is compared whole, and two groups called preview run together when it is asked for.
// Figures added before an exception stay in the table, followed by the error row.
void run(const Settings& settings, const std::string& name, std::vector<Figure>& figures,
         const std::function<void()>& measure) {
    if (!settings.only.empty() && settings.only != name) return;
    try {
        measure();
    } catch (const std::exception& failure) {
        figures.push_back({name, "error", "-", "-", "-", false});
        std::printf("%s: %s\n", name.c_str(), failure.what());
    }
}

Settings settingsFrom(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        // At least one run, as text that is no number gives 0, and without runs the medians would
        // be 0 and look like results.
        if (option == "--reps") settings.reps = std::max(1, std::atoi(argv[i + 1]));
        // idleCpuPer10s divides by this number, so it must not be 0.
        if (option == "--idle-seconds") settings.idleSeconds = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--program") settings.program = argv[i + 1];
        if (option == "--only") settings.only = argv[i + 1];
    }
    return settings;
}

}  // namespace

int runBenchmarks(int argc, char** argv) {
    const Settings settings = settingsFrom(argc, argv);
    printMachine();
    std::printf("program: %s, %d runs of each figure\n", settings.program.c_str(), settings.reps);
    std::fflush(stdout);
    std::vector<Figure> figures;
    run(settings, "idle", figures, [&] { addIdleFigure(settings, figures); });
    run(settings, "terminal", figures, [&] { addInteractiveFigures(settings, figures); });
    const BenchFolder meshFolder;
    bool meshMade = false;
    const auto withMesh = [&](const auto& measure) {
        return [&] {
            if (!meshMade) makeWorkingFolder(meshFolder, settings.library, kMeshBytes);
            meshMade = true;
            measure();
        };
    };
    run(settings, "insert", figures, withMesh([&] { addInsertFigure(settings, meshFolder, figures); }));
    run(settings, "memory", figures, withMesh([&] { addMemoryFigure(settings, meshFolder, figures); }));
    run(settings, "sparse", figures, [&] { addSparseFigures(settings, figures); });
    run(settings, "preview", figures, [&] { addPreviewFigures(settings, figures); });
    run(settings, "shipped preview", figures, [&] { addShippedPreviewFigure(settings, figures); });
    run(settings, "background render", figures, [&] { addBackgroundFigures(settings, figures); });
    run(settings, "rest", figures, [&] { addRestFigures(settings, figures); });
    run(settings, "preview", figures, [&] { addPreviewIdleFigure(settings, figures); });
    run(settings, "colour", figures, [&] { addColourFigures(settings, figures); });
    run(settings, "cache", figures, [&] { addCacheFigures(settings, figures); });
    printFigures(figures);
    return 0;
}

}  // namespace halvorin::bench

int main(int argc, char** argv) { return halvorin::bench::runBenchmarks(argc, argv); }
