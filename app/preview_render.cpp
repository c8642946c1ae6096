// The render of a preview: the cache first, then POV-Ray with its progress
// on row 25, waiting on the keyboard and POV-Ray's output at once.
#include "app/preview_render.hpp"

#include "base/fatal.hpp"
#include "console/console.hpp"
#include "console/signal_handlers.hpp"
#include "picture/scaling.hpp"
#include "preview/installed_previews.hpp"
#include "preview/povray_render.hpp"
#include "preview/preview_cache.hpp"
#include "preview/scene_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <new>

namespace halvorin {

namespace {

constexpr int kRefreshMs = 100;  // the time on the progress line moves in tenths
constexpr int kPictureLookMs = 2;  // how often a picture due on disk is looked for

// The renderer is the program's running command from its start (named to
// the signal handlers while signals are still held back) until this goes:
// a signal that ends the program ends it first, a stop stops it too.
class ChildToEnd {
public:
    static void started(pid_t pid) { setRunningCommand(pid, CommandGroup::Session); }
    ChildToEnd() = default;
    ~ChildToEnd() { clearRunningCommand(); }
    ChildToEnd(const ChildToEnd&) = delete;
    ChildToEnd& operator=(const ChildToEnd&) = delete;
};

RenderOutcome render(Console& con, const std::string& scene, const RenderSettings& settings,
                     const std::string& includeFolder, ProgressScreen& progress, PreviewClock::time_point started) {
    // Set last of all, once POV-Ray's group has ended: an unconfined POV-Ray
    // may have changed the terminal's modes through its path.
    struct ModesKept {
        Console& console;
        ~ModesKept() { console.keepModes(); }
    } const modesKept{con};
    PovrayRender job(scene, settings, includeFolder, &ChildToEnd::started);
    const ChildToEnd guard;
    while (!job.done()) {
        progress.show(job.progress(), PreviewClock::now() - started);
        if (con.inputIsTerminal()) {
            for (KeyCode key = con.pollKey(); !key.empty(); key = con.pollKey()) {
                if (key == characterKey(control::Escape)) {
                    job.cancel();
                    return job.outcome();
                }
            }
        }
        job.readOutput();
        if (job.takeWholePicture() || job.done()) break;
        // Once every pixel is in, the picture file is looked for often.
        const int waitMs = job.allPixelsRendered() ? kPictureLookMs : kRefreshMs;
        if (con.inputIsTerminal()) {
            con.waitForEventOr(job.outputDescriptor(), waitMs);
        } else {
            job.waitForOutput(waitMs);
        }
    }
    return job.outcome();
}

PreviewPicture renderOrTake(Console& console, const PreviewRequest& request, ProgressScreen& progress) {
    const PreviewClock::time_point started = PreviewClock::now();
    const RenderSettings settings = request.pixels.settings();
    if (request.scene.size() > kPreviewSceneLimit) {
        return {std::nullopt, {}, "The scene is larger than " + previewLimitText() + ", too large to preview", {}};
    }
    const bool cached = !namesFolderFiles(request.scene, request.includeFolder);
    const PreviewCache cache(cached ? previewCacheFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"))
                                    : std::filesystem::path(),
                             settings.shownWidth, settings.shownHeight);
    const std::string key = PreviewCache::keyFor(request.scene, renderIdentity(settings.describe(), std::getenv("PATH")));
    // In pixels a picture rendered at the terminal's size comes first; the
    // installed one, made for half-block cells, is drawn larger until then.
    const bool inPixels = request.pixels.protocol.has_value();
    const auto fromCache = [&]() -> std::optional<PreviewPicture> {
        auto kept = cache.load(key);
        if (!kept) return std::nullopt;
        return PreviewPicture{std::move(*kept), "from the cache (" + secondsText(PreviewClock::now() - started) + ")",
                              {}, {}};
    };
    if (inPixels) {
        if (auto kept = fromCache()) return std::move(*kept);
    }
    if (cached && !request.installedPreviews.empty()) {
        const RenderSettings halfBlocks = PreviewPixels{}.settings();
        const InstalledPreviews installed(request.installedPreviews, halfBlocks.shownWidth, halfBlocks.shownHeight);
        if (auto shipped = installed.load(request.scene, halfBlocks.describe(), std::getenv("PATH"))) {
            PreviewPicture taken{inPixels ? scaledSmoothly(*shipped, settings.shownWidth, settings.shownHeight)
                                          : std::move(*shipped),
                                 "installed preview (" + secondsText(PreviewClock::now() - started) + ")", {}, {}};
            taken.sharperLater = inPixels;
            return taken;
        }
    }
    if (!inPixels) {
        if (auto kept = fromCache()) return std::move(*kept);
    }
    RenderOutcome outcome = render(console, request.scene, settings, request.includeFolder, progress, started);
    if (outcome.kind == RenderOutcome::Kind::Failed && request.place) outcome.message = request.place(outcome.message);
    if (outcome.kind != RenderOutcome::Kind::Picture) return {std::nullopt, {}, outcome.message, {}};
    cache.store(key, outcome.picture);
    PreviewPicture made{std::move(outcome.picture), "rendered in " + secondsText(PreviewClock::now() - started), {}, {},
                        outcome.unconfined};
    if (!cache.refusal().empty() && request.cacheRefusalTold && !*request.cacheRefusalTold) {
        *request.cacheRefusalTold = true;
        made.cacheRefusal = cache.refusal();
    }
    return made;
}

}  // namespace

std::string previewLimitText() { return std::to_string(kPreviewSceneLimit / (1024 * 1024)) + " MB"; }

PreviewPicture renderPreview(Console& console, const PreviewRequest& request, ProgressScreen& progress) {
    // Whatever a preview meets (memory running out, a failing file system)
    // is its line on row 25 and ends nothing; the program's own fatal
    // errors still go to the fatal stop.
    try {
        return renderOrTake(console, request, progress);
    } catch (const FatalError&) {
        throw;
    } catch (const std::bad_alloc&) {
        return {std::nullopt, {}, "Not enough memory for the preview", {}};
    } catch (const std::exception& failure) {
        return {std::nullopt, {}, std::string("The preview failed: ") + failure.what(), {}};
    }
}

}  // namespace halvorin
