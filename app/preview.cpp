// The preview's screens: progress and Escape while POV-Ray renders, the
// picture with its caption, the failure line, and the catalogue again.
#include "app/preview.hpp"

#include "app/names.hpp"
#include "app/program.hpp"
#include "base/whole_file.hpp"
#include "console/terminal.hpp"
#include "picture/half_blocks.hpp"
#include "preview/framing.hpp"
#include "preview/povray_render.hpp"
#include "preview/preview_cache.hpp"
#include "run/run_end.hpp"
#include "sysio/dos_path.hpp"
#include "sysio/text_reader.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>

namespace halvorin {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStatusRow = TextScreen::kRows;
constexpr int kRefreshMs = 100;  // the time on the progress line moves in tenths
constexpr const char* kReturnHint = " - any key returns";

// Row 25 drawn past the cell model, in one PC attribute. Only printable
// ASCII reaches the terminal: a label or a message from POV-Ray could hold
// control bytes.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

std::string statusLine(std::string_view text, std::uint8_t attr) {
    std::string line = printable(text.substr(0, std::min<std::size_t>(text.size(), TextScreen::kColumns)));
    line.resize(TextScreen::kColumns, ' ');
    return "\x1b[" + std::to_string(kStatusRow) + ";1H\x1b[" + sgrFor(attr) + "m" + line + "\x1b[0m";
}

const std::uint8_t kProgressColours = attributeOf(colour::White, colour::Blue);
const std::uint8_t kCaptionColours = attributeOf(colour::White, colour::Blue);
const std::uint8_t kFailureColours = attributeOf(colour::Yellow, colour::Red);

std::string seconds(Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

// A file of the working folder by its DOS name; the reason when it cannot be read.
struct FileText {
    std::string bytes;
    std::string problem;
};

FileText readDosFile(const Program& program, const std::string& name) {
    const PathResult host = hostPathOf(program.workingFolder, name, HostAction::OpenForReading);
    if (host.fault != 0) return {{}, std::string(errorMessage(host.fault)) + ": " + name};
    auto bytes = readWholeFile(host.path);
    if (!bytes) return {{}, "File not found: " + name};
    return {std::move(*bytes), {}};
}

// While it lives, the renderer is the program's running command: a signal
// that ends the program ends it first, a stop stops it too.
class ChildToEnd {
public:
    explicit ChildToEnd(int pid) {
        if (pid > 0) setRunningCommand(pid, CommandGroup::Session);
    }
    ~ChildToEnd() { clearRunningCommand(); }
    ChildToEnd(const ChildToEnd&) = delete;
    ChildToEnd& operator=(const ChildToEnd&) = delete;
};

// What a preview ends with.
struct Shown {
    bool picture = false;
    std::string message;  // why there is no picture
};

class PreviewScreen {
public:
    // Files the scene includes are looked for in includeFolder as well as
    // in POV-Ray's own library.
    PreviewScreen(Program& program, std::string what, std::string includeFolder)
        : program_(program), what_(std::move(what)), includeFolder_(std::move(includeFolder)) {}

    // Tells POV-Ray's problem in the user's own files (the scene POV-Ray
    // reads is the program's, put together from them).
    void placeProblemsWith(std::function<std::string(std::string_view)> place) { place_ = std::move(place); }

    // Renders the scene (or takes its picture from the cache) and shows it.
    Shown show(const std::string& scene) {
        const Clock::time_point started = Clock::now();
        const RenderSettings settings;
        const PreviewCache cache(previewCacheFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")));
        const std::string key = PreviewCache::keyFor(scene, settings.describe());
        if (auto kept = cache.load(key)) {
            drawPicture(*kept, what_ + ": from the cache (" + seconds(Clock::now() - started) + ")" + kReturnHint);
            return {true, {}};
        }
        RenderOutcome outcome = render(scene, settings, started);
        if (outcome.kind == RenderOutcome::Kind::Failed && place_) outcome.message = place_(outcome.message);
        if (outcome.kind != RenderOutcome::Kind::Picture) {
            status(outcome.message, kFailureColours);
            return {false, outcome.message};
        }
        cache.store(key, outcome.picture);
        drawPicture(outcome.picture, what_ + ": rendered in " + seconds(Clock::now() - started) + kReturnHint);
        return {true, {}};
    }

    void fail(const std::string& message) { status(message, kFailureColours); }

    // Waits for a key. A resize repaints the cells and so wipes what was
    // drawn past them: it is drawn again.
    void waitForKey() {
        Console& con = program_.console;
        for (;;) {
            const unsigned repaints = con.repaints();
            if (!con.pollKey().empty()) return;
            if (con.repaints() != repaints) {
                con.drawPastScreen(lastDrawn_, lastFirstRow_, kStatusRow);
                continue;
            }
            con.waitForEvent();
        }
    }

private:
    RenderOutcome render(const std::string& scene, const RenderSettings& settings, Clock::time_point started) {
        Console& con = program_.console;
        PovrayRender job(scene, settings, includeFolder_);
        const ChildToEnd guard(job.childPid());
        std::string shown;
        while (!job.done()) {
            const std::string line = progressText(job.progress(), Clock::now() - started);
            if (line != shown) status(line, kProgressColours);
            shown = line;
            // Escape cancels; every other key is thrown away.
            if (con.inputIsTerminal()) {
                for (KeyCode key = con.pollKey(); !key.empty(); key = con.pollKey()) {
                    if (key == characterKey(control::Escape)) {
                        job.cancel();
                        return job.outcome();
                    }
                }
            }
            job.readOutput();
            if (job.done()) break;
            if (con.inputIsTerminal()) {
                con.waitForEventOr(job.outputDescriptor(), kRefreshMs);
            } else {
                job.waitForOutput(kRefreshMs);
            }
        }
        return job.outcome();
    }

    // The progress first: a long name is what row 25 cuts off.
    std::string progressText(const RenderProgress& p, Clock::duration spent) const {
        std::string text = "Rendering ";
        if (p.rendering) {
            text += std::to_string(p.percent) + "% (" + std::to_string(p.done) + " of " + std::to_string(p.total) +
                    " pixels)";
        } else {
            text += "(POV-Ray starts and parses)";
        }
        return text + ", " + seconds(spent) + " - Escape cancels - " + what_;
    }

    void status(std::string_view text, std::uint8_t attr) { draw(statusLine(text, attr), kStatusRow); }

    void drawPicture(const Image& picture, const std::string& caption) {
        const ColourMode mode = colourModeFor(std::getenv("COLORTERM"));
        draw(encodeHalfBlocks(picture, 1, mode) + statusLine(caption, kCaptionColours), 1);
    }

    void draw(std::string bytes, int firstRow) {
        program_.console.drawPastScreen(bytes, firstRow, kStatusRow);
        lastDrawn_ = std::move(bytes);
        lastFirstRow_ = firstRow;
    }

    Program& program_;
    std::string what_;
    std::string includeFolder_;
    std::function<std::string(std::string_view)> place_;
    std::string lastDrawn_;  // the picture or the line on screen now
    int lastFirstRow_ = kStatusRow;
};

// Shows the scene until a key, then the catalogue again as the cells hold it.
void previewAndReturn(Program& program, const std::string& what, const FileText& scene,
                      std::function<std::string(std::string_view)> place = {}) {
    Console& con = program.console;
    if (!con.drawsOnTerminal()) return;
    PreviewScreen screen(program, what, program.workingFolder);
    if (place) screen.placeProblemsWith(std::move(place));
    if (scene.problem.empty()) {
        screen.show(scene.bytes);
    } else {
        screen.fail(scene.problem);
    }
    screen.waitForKey();
    con.restoreScreen();
}

}  // namespace

std::string linesAsInserted(std::string_view snippet) {
    // The channels' own text rules, fed from memory.
    TextReader reader;
    if (!reader.allocate()) throw std::bad_alloc();
    std::size_t taken = 0;
    reader.begin([&](char* block, std::size_t size, const CallSite&) {
        const std::size_t n = std::min(size, snippet.size() - taken);
        std::memcpy(block, snippet.data() + taken, n);
        taken += n;
        return n;
    });
    const CallSite here = CallSite::current();
    std::string out;
    std::string line;
    while (!reader.atEnd(here)) {
        reader.takeLine(line, here);
        out += line;
        out += "\r\n";
    }
    return out;
}

std::string_view textBeforeEnd(std::string_view bytes) { return bytes.substr(0, bytes.find(kEndOfText)); }

void previewObject(Program& program, int index) {
    const std::string snippetName = program.catalogue.snippetName(index);
    const FileText header = readDosFile(program, "NEWPOV.POV");
    const FileText snippet = readDosFile(program, ".\\DEF\\" + snippetName);
    FileText scene;
    scene.problem = header.problem.empty() ? snippet.problem : header.problem;
    std::string inserted;
    try {
        inserted = linesAsInserted(snippet.bytes);
    } catch (const FatalError& failure) {
        // A snippet that Enter could not insert (a line too long) is not shown.
        if (scene.problem.empty()) scene.problem = std::string(errorMessage(failure.number())) + ": DEF\\" + snippetName;
    }
    // The object framed, or a light, sky or camera shown on a stage: the
    // program's own scene text around the snippet as Enter inserts it.
    const FramedScene framed = frameSnippet(header.bytes, inserted);
    scene.bytes = framed.text;
    const std::string snippetPlace = "DEF\\" + printable(snippetName);
    const std::string label = printable(program.catalogue.label(index));
    previewAndReturn(program, "\"" + label + "\" (" + snippetPlace + ")", scene,
                     [framed, snippetPlace](std::string_view problem) {
                         return placeProblem(problem, framed, kPreviewSceneName, "NEWPOV.POV", snippetPlace);
                     });
}

void previewScene(Program& program) {
    // Read, never opened for writing: the preview works on a copy.
    FileText scene = readDosFile(program, kWorkingFile);
    const FileText footer = readDosFile(program, "ENDPOV.POV");
    if (scene.problem.empty()) scene.problem = footer.problem;
    scene.bytes += textBeforeEnd(footer.bytes);
    previewAndReturn(program, "the scene so far (TEMP.POV)", scene);
}

int viewSceneFile(Program& program, const std::string& path) {
    const auto scene = readWholeFile(path);
    if (!scene) {
        std::fprintf(stderr, "halvorin: cannot read the scene %s\n", path.c_str());
        return 1;
    }
    Console& con = program.console;
    Shown shown;
    RunPlan run;
    run.stages = [&] {
        con.start();
        con.clearScreen();
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
        PreviewScreen screen(program, printable(path), ec ? program.workingFolder : folder.string());
        shown = screen.show(*scene);
        if (shown.picture && con.drawsOnTerminal()) screen.waitForKey();
        con.clearScreen();
    };
    run.normalStatus = [&shown] {
        if (shown.picture) return 0;
        std::fprintf(stderr, "halvorin: %s\n", shown.message.c_str());
        return 1;
    };
    // The view opens no channel, and memory running out is told on
    // standard error: the view has no screen of the program's to stop on.
    run.outOfMemoryStops = false;
    return runToEnd(con, run);
}

}  // namespace halvorin
