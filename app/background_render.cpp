// The background render: one PovrayRender at nice 19, serviced between keys.
#include "app/background_render.hpp"

#include "console/signal_handlers.hpp"
#include "preview/preview_cache.hpp"
#include "preview/scene_files.hpp"

#include <cstdlib>

namespace halvorin {

namespace {

constexpr int kOutputWaitMs = 100;
constexpr int kPictureLookMs = 10;  // once every pixel is in, the picture is looked for often

PreviewCache cacheFor(const RenderSettings& settings) {
    return PreviewCache(previewCacheFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")), settings.shownWidth,
                        settings.shownHeight);
}

}  // namespace

BackgroundRender::~BackgroundRender() { stop(); }

void BackgroundRender::start(std::string scene, std::string includeFolder, const RenderSettings& settings) {
    stop();
    if (scene.size() > kPreviewSceneLimit || namesFolderFiles(scene, includeFolder)) return;
    scene_ = std::move(scene);
    includeFolder_ = std::move(includeFolder);
    settings_ = settings;
    // The key F5 looks the picture up by.
    key_ = PreviewCache::keyFor(scene_, renderIdentity(settings_.describe(), std::getenv("PATH")));
    waiting_ = true;
}

void BackgroundRender::startWaiting() {
    if (!waiting_) return;
    waiting_ = false;
    begin();
}

void BackgroundRender::begin() {
    const PreviewCache cache = cacheFor(settings_);
    if (!cache.usable() || std::filesystem::exists(cache.entryPath(key_))) {
        scene_.clear();
        return;
    }
    job_ = std::make_unique<PovrayRender>(
        scene_, settings_, includeFolder_, [](pid_t pid) { setRunningCommand(pid, CommandGroup::Session); },
        kBackgroundNiceness);
    if (job_->done()) end();
}

int BackgroundRender::descriptor() const { return job_ ? job_->outputDescriptor() : -1; }

int BackgroundRender::waitMs() const { return job_ && job_->allPixelsRendered() ? kPictureLookMs : kOutputWaitMs; }

void BackgroundRender::service() {
    if (!job_) return;
    job_->readOutput();
    if (job_->takeWholePicture() || job_->done()) {
        const RenderOutcome outcome = job_->outcome();
        if (outcome.kind == RenderOutcome::Kind::Picture && !outcome.unconfined) cacheFor(settings_).store(key_, outcome.picture);
        end();
        scene_.clear();
    }
}

void BackgroundRender::end() {
    // Forgotten by the signal handlers first, as a preview in front is;
    // POV-Ray is tied to the program's death meanwhile.
    if (job_ && job_->childPid() > 0) clearRunningCommand();
    job_.reset();
}

void BackgroundRender::stop() {
    end();
    scene_.clear();
    paused_ = false;
    waiting_ = false;
}

void BackgroundRender::pause() {
    paused_ = job_ != nullptr || waiting_;
    waiting_ = false;
    end();
}

void BackgroundRender::resume() {
    if (!paused_) return;
    paused_ = false;
    waiting_ = !scene_.empty();
}

}  // namespace halvorin
