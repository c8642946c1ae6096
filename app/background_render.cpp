// The background render: one render of the picture source at nice 19,
// serviced between keys.
#include "app/background_render.hpp"

#include "console/signal_handlers.hpp"

namespace halvorin {

BackgroundRender::~BackgroundRender() { stop(); }

void BackgroundRender::start(std::string scene, std::string includeFolder, const RenderSettings& settings) {
    stop();
    PictureSource source(PictureStores::fromEnvironment(), {std::move(scene), std::move(includeFolder), settings});
    if (!source.refusal().empty() || !source.keeps()) return;
    source_.emplace(std::move(source));
    waiting_ = true;
}

void BackgroundRender::startWaiting() {
    if (!waiting_) return;
    waiting_ = false;
    begin();
}

void BackgroundRender::begin() {
    if (!source_ || !source_->storable() || source_->cached()) {
        source_.reset();
        return;
    }
    job_ = source_->render([](pid_t pid) { setRunningCommand(pid, CommandGroup::Session); }, kBackgroundNiceness,
                           PictureSource::Keep::Confined);
    if (job_->done()) {
        end();
        source_.reset();
    }
}

int BackgroundRender::descriptor() const { return job_ ? job_->descriptor() : -1; }

int BackgroundRender::waitMs() const { return job_ ? job_->waitMs() : 0; }

void BackgroundRender::service() {
    if (!job_ || !job_->step()) return;
    end();
    source_.reset();
}

void BackgroundRender::end() {
    // Forgotten by the signal handlers first, as a preview in front is;
    // POV-Ray is tied to the program's death meanwhile.
    if (job_ && job_->childPid() > 0) clearRunningCommand();
    job_.reset();
}

void BackgroundRender::stop() {
    end();
    source_.reset();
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
    waiting_ = source_.has_value();
}

}  // namespace halvorin
