// The framing figures: every snippet of a library shown as F2 shows it,
// rendered with the real POV-Ray at the preview's size, and the share of the
// picture it changes against a snippet that draws nothing. An object is also
// measured against its own frame without it (the same camera, floor and
// light): the share of the picture the object itself takes. Prints one line
// a snippet, then the minimum and the median against the goals (each at
// least 4%, the median at least 20%). Always exits 0 when it could measure.
#include "picture/difference.hpp"
#include "picture/ppm.hpp"
#include "preview/framing.hpp"
#include "preview/picture_source.hpp"
#include "sysio/scene_insert.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace halvorin::bench {

namespace {

namespace fs = std::filesystem;

#ifndef HALVORIN_LIBRARY_DIR
// A relative fallback, looked up from the folder the benchmark is started in when the build names
// no library; --library replaces either.
#define HALVORIN_LIBRARY_DIR "library"
#endif

// Both goals are fractions, as the shares are; report multiplies them by 100 only to print them.
constexpr double kEachGoal = 0.04;
constexpr double kMedianGoal = 0.20;

// A file that cannot be opened reads as an empty string, the same as an empty file, and run relies
// on that to detect a missing NEWPOV.POV.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Without a default case, a compiler that checks enum switches can point out a kind added later;
// the "?" is for a value outside the enumerators.
const char* kindName(SnippetKind kind) {
    switch (kind) {
        case SnippetKind::Object: return "object";
        case SnippetKind::Light: return "light";
        case SnippetKind::Sky: return "sky";
        case SnippetKind::Camera: return "camera";
        case SnippetKind::Atmosphere: return "atmosphere";
        case SnippetKind::Settings: return "settings";
        case SnippetKind::Declarations: return "declarations";
        case SnippetKind::Mixed: return "mixed";
    }
    return "?";
}

// The scene is the input; renderAll then fills in the picture on success or the problem on any
// other outcome, so a caller must test the picture before using it.
struct Job {
    std::string scene;
    std::optional<Image> picture;
    std::string problem;
};

// Renders every job, `parallel` POV-Rays at a time, in this one thread.
void renderAll(std::vector<Job>& jobs, const std::string& includeFolder, int parallel) {
    struct Running {
        // An index into jobs: renders end in any order, and this puts each result back with its
        // own scene.
        std::size_t job;
        std::unique_ptr<PictureRender> render;
    };
    std::deque<std::size_t> waiting;
    for (std::size_t i = 0; i < jobs.size(); ++i) waiting.push_back(i);
    std::vector<Running> running;
    while (!waiting.empty() || !running.empty()) {
        // Tops the running renders up to the limit. `parallel` must be at least 1: with 0 nothing
        // would ever start and the outer loop would not end, which is why run clamps the option.
        while (!waiting.empty() && static_cast<int>(running.size()) < parallel) {
            const std::size_t i = waiting.front();
            waiting.pop_front();
            running.push_back({i, PictureSource({}, {jobs[i].scene, includeFolder, RenderSettings{}}).render()});
        }
        std::vector<pollfd> fds;
        // The longest wait in ms, lowered to the shortest any render asks for: waits of 250, 40
        // and 70 make the poll return after 40 at the latest.
        int waitMs = 100;
        for (const Running& r : running) {
            fds.push_back({r.render->descriptor(), POLLIN, 0});
            waitMs = std::min(waitMs, r.render->waitMs());
        }
        ::poll(fds.data(), fds.size(), waitMs);
        // Every render is stepped whatever poll reported, so one whose wait ran out without output
        // gets its turn too.
        for (auto it = running.begin(); it != running.end();) {
            if (!it->render->step()) {
                ++it;
                continue;
            }
            const RenderOutcome outcome = it->render->outcome();
            Job& job = jobs[it->job];
            if (outcome.kind == RenderOutcome::Kind::Picture) {
                job.picture = outcome.picture;
            } else {
                job.problem = outcome.message;
            }
            // erase already returns the next element, so only the unfinished branch above advances
            // the iterator.
            it = running.erase(it);
        }
    }
}

// Writes a binary PPM: a text header with the size and the highest channel value, then three bytes
// a pixel. Binary mode keeps the pixel bytes unchanged.
void writePicture(const fs::path& path, const Image& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (const Rgb& p : image.pixels) out << static_cast<char>(p.r) << static_cast<char>(p.g) << static_cast<char>(p.b);
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 0.1, 0.2, 0.4, 0.6 gives 0.3; an empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// An empty list has no least element to read, so it prints no line. The verdicts use the unrounded
// shares: a least of 0.0396 prints as 4.0% and is still a MISS.
void report(const char* what, const std::vector<double>& shares) {
    if (shares.empty()) return;
    const double least = *std::min_element(shares.begin(), shares.end());
    const double middle = median(shares);
    std::printf("%-44s least %5.1f%% (goal >= %.0f%%: %s), median %5.1f%% (goal >= %.0f%%: %s), %zu snippets\n", what,
                100 * least, 100 * kEachGoal, least >= kEachGoal ? "PASS" : "MISS", 100 * middle, 100 * kMedianGoal,
                middle >= kMedianGoal ? "PASS" : "MISS", shares.size());
}

int run(int argc, char** argv) {
    fs::path library = HALVORIN_LIBRARY_DIR;
    int parallel = 4;
    fs::path pictures;
    // Options come in pairs of name and value; an unknown pair is skipped, and so is a last name
    // without a value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--library") library = argv[i + 1];
        if (option == "--jobs") parallel = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--pictures") pictures = argv[i + 1];
    }
    const std::string header = readBytes(library / "NEWPOV.POV");
    if (header.empty()) {
        std::fprintf(stderr, "halvorin_framing: no NEWPOV.POV in %s\n", library.c_str());
        return 1;
    }
    // Every snippet file the library holds, whichever catalogue names it.
    std::vector<fs::path> snippets;
    // With an error code the walk ends at the first error instead of throwing; a missing DEF
    // folder thus leaves the list empty and is reported below.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(library / "DEF", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".DEF") snippets.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps the report's lines in the same order from run
    // to run.
    std::sort(snippets.begin(), snippets.end());
    if (snippets.empty()) {
        std::fprintf(stderr, "halvorin_framing: no snippets in %s/DEF\n", library.c_str());
        return 1;
    }

    // Job 0 is the snippet that draws nothing; then each snippet, and for an
    // object its frame alone.
    std::vector<Job> jobs{{objectScene(header, "").framed.text, {}, {}}};
    // `shown` and `frame` are indices into jobs. `frame` stays 0 for anything but an object, and 0
    // is itself a valid job, so the kind must be tested before it is used.
    struct Entry {
        fs::path file;
        SnippetKind kind;
        std::size_t shown;
        std::size_t frame = 0;
    };
    std::vector<Entry> entries;
    for (const fs::path& file : snippets) {
        const std::string bytes = readBytes(file);
        const SnippetKind kind = snippetTraits(linesAsInserted(bytes)).kind;
        // The size before the push is the index the next job gets: a first snippet that is an
        // object takes jobs 1 and 2, and the next snippet starts at 3.
        Entry entry{file, kind, jobs.size()};
        jobs.push_back({objectScene(header, bytes).framed.text, {}, {}});
        if (kind == SnippetKind::Object) {
            entry.frame = jobs.size();
            jobs.push_back({objectScene(header, bytes, true).framed.text, {}, {}});
        }
        entries.push_back(entry);
    }
    std::printf("rendering %zu scenes for %zu snippets of %s, %d at a time\n", jobs.size(), entries.size(),
                library.c_str(), parallel);
    // Shows the line before the long rendering starts, even when the output is buffered into a
    // pipe or file.
    std::fflush(stdout);
    // An absolute folder stays valid whatever directory a render works in.
    renderAll(jobs, fs::absolute(library).string(), parallel);
    // Every share is measured against this picture, so without it there is nothing to report.
    if (!jobs[0].picture) {
        std::fprintf(stderr, "halvorin_framing: the empty stage did not render: %s\n", jobs[0].problem.c_str());
        return 1;
    }
    if (!pictures.empty()) {
        fs::create_directories(pictures);
        writePicture(pictures / "NOTHING.ppm", *jobs[0].picture);
    }

    std::vector<double> againstNothing;
    std::vector<double> againstFrame;
    int failed = 0;
    std::printf("\n%-28s %-12s %18s %18s\n", "snippet", "kind", "against nothing", "against its frame");
    for (const Entry& e : entries) {
        const std::string name = fs::relative(e.file, library).string();
        const Job& shown = jobs[e.shown];
        // A snippet without a picture is counted but adds no share, so it cannot pull the minimum
        // or the median down.
        if (!shown.picture) {
            std::printf("%-28s %-12s no picture: %s\n", name.c_str(), kindName(e.kind), shown.problem.c_str());
            ++failed;
            continue;
        }
        const double nothing = changedShare(*shown.picture, *jobs[0].picture);
        againstNothing.push_back(nothing);
        std::string frameText = "-";
        // When the frame alone failed to render, the column keeps its "-" and the object still
        // counts against nothing.
        if (e.kind == SnippetKind::Object && jobs[e.frame].picture) {
            const double frame = changedShare(*shown.picture, *jobs[e.frame].picture);
            againstFrame.push_back(frame);
            char text[32];
            std::snprintf(text, sizeof text, "%.1f%%", 100 * frame);
            frameText = text;
        }
        std::printf("%-28s %-12s %17.1f%% %18s\n", name.c_str(), kindName(e.kind), 100 * nothing, frameText.c_str());
        if (!pictures.empty()) {
            writePicture(pictures / (e.file.stem().string() + ".ppm"), *shown.picture);
        }
    }
    // renderAll uses the same default settings, so the size printed here is the one that was
    // requested.
    std::printf("\nA pixel is changed when one of its channels moved by %d or more of 255, on the %dx%d pixels shown.\n",
                kVisibleChange, RenderSettings{}.shownWidth, RenderSettings{}.shownHeight);
    report("every snippet against a snippet of nothing:", againstNothing);
    report("every object against its frame alone:", againstFrame);
    if (failed > 0) std::printf("%d snippets gave no picture\n", failed);
    return 0;
}

}  // namespace

}  // namespace halvorin::bench

int main(int argc, char** argv) { return halvorin::bench::run(argc, argv); }
