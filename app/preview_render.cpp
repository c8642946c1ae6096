// The render of a preview: the picture source's, with POV-Ray's progress on
// row 25, waiting on the keyboard and POV-Ray's output at once.
#include "app/preview_render.hpp"

#include "base/fatal.hpp"
#include "base/running_command.hpp"
#include "console/console.hpp"
#include "preview/picture_source.hpp"
#include "preview/scene_files.hpp"

#include <memory>
#include <new>

namespace halvorin {

namespace {

// The renderer is the program's running command from its start (named to
// the signal handlers while signals are still held back) until this goes:
// a signal that ends the program ends it first, a stop stops it too.
class ChildToEnd {
public:
    static void started(pid_t pid) { setRunningCommand(pid, ChildOptions::Group::Session); }
    ChildToEnd() = default;
    ~ChildToEnd() { clearRunningCommand(); }
    ChildToEnd(const ChildToEnd&) = delete;
    ChildToEnd& operator=(const ChildToEnd&) = delete;
};

// POV-Ray's render watched: its progress on row 25, Escape cancels it.
RenderOutcome watch(Console& con, PictureRender& job, ProgressScreen& progress, PreviewClock::time_point started) {
    // Set last of all, once POV-Ray's group has ended: a second wall behind
    // the filter, which refuses POV-Ray every terminal ioctl.
    struct ModesKept {
        Console& console;
        ~ModesKept() { console.keepModes(); }
    } const modesKept{con};
    const ChildToEnd guard;
    while (!job.step()) {
        progress.show(job.progress(), PreviewClock::now() - started);
        if (con.inputIsTerminal()) {
            for (KeyCode key = con.pollKey(); !key.empty(); key = con.pollKey()) {
                if (key == characterKey(control::Escape)) {
                    job.cancel();
                    return job.outcome();
                }
            }
            con.waitForEventOr(job.descriptor(), job.waitMs());
        } else {
            // Row 25 is seen while POV-Ray works, though no key is awaited.
            con.flush();
            job.waitForOutput(job.waitMs());
        }
    }
    return job.outcome();
}

PreviewPicture renderOrTake(Console& console, const PreviewRequest& request, ProgressScreen& progress) {
    const PreviewClock::time_point started = PreviewClock::now();
    const PictureSource source(PictureStores::fromEnvironment(request.installedPreviews),
                               {request.scene, request.includeFolder, request.pixels.settings()});
    if (!source.refusal().empty()) return {std::nullopt, {}, source.refusal(), {}};
    if (auto found = source.find()) {
        const bool cached = found->from == FoundPicture::From::Cache;
        PreviewPicture taken{std::move(found->picture),
                             std::string(cached ? "from the cache (" : "installed preview (") +
                                 secondsText(PreviewClock::now() - started) + ")",
                             {}, {}};
        taken.sharperLater = found->scaled;
        if (found->scaled && request.sharper) taken.howLong += ", sharper one coming";
        return taken;
    }
    if (request.makeWay) request.makeWay();
    const std::unique_ptr<PictureRender> job = source.render(&ChildToEnd::started);
    RenderOutcome outcome = watch(console, *job, progress, started);
    if (outcome.kind == RenderOutcome::Kind::Failed && request.place) outcome.message = request.place(outcome.message);
    if (outcome.kind != RenderOutcome::Kind::Picture) return {std::nullopt, {}, outcome.message, {}};
    PreviewPicture made{std::move(outcome.picture), "rendered in " + secondsText(PreviewClock::now() - started), {}, {}};
    if (!source.cacheRefusal().empty() && request.cacheRefusalTold && !*request.cacheRefusalTold) {
        *request.cacheRefusalTold = true;
        made.cacheRefusal = source.cacheRefusal();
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
