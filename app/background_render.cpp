// The background render: one render of the picture source at nice 19 at a
// time, serviced between keys.
#include "app/background_render.hpp"

#include "base/running_command.hpp"

namespace halvorin {

BackgroundRender::~BackgroundRender() { stop(); }

bool BackgroundRender::prepare(Work& work, std::string scene, std::string includeFolder, const RenderSettings& settings) {
    work.clear();
    PictureSource source(PictureStores::fromEnvironment(), {std::move(scene), std::move(includeFolder), settings});
    if (!source.refusal().empty() || !source.keeps()) return false;
    work.source.emplace(std::move(source));
    return true;
}

void BackgroundRender::start(std::string scene, std::string includeFolder, const RenderSettings& settings) {
    // A rested object makes way for the scene so far; one shown does not.
    if (rendering_ == &scene_ || (rendering_ == &object_ && !object_.shown)) retire();
    if (!prepare(scene_, std::move(scene), std::move(includeFolder), settings)) ++settled_;
}

void BackgroundRender::startObject(std::string scene, std::string includeFolder, const RenderSettings& settings,
                                   bool shown) {
    Work work;
    if (!prepare(work, std::move(scene), std::move(includeFolder), settings)) {
        ++settled_;
        return;
    }
    if (!stale_ && hasObject(work.source->key())) {
        object_.shown = object_.shown || shown;
    } else {
        if (rendering_ == &object_) retire();
        object_ = std::move(work);
        object_.shown = shown;
    }
    if (object_.shown && rendering_ == &scene_) retire();
}

BackgroundRender::Work* BackgroundRender::next() {
    if (!object_.empty() && object_.shown) return &object_;
    if (!scene_.empty()) return &scene_;
    if (!object_.empty()) return &object_;
    return nullptr;
}

bool BackgroundRender::waiting() const {
    return !paused_ && (stale_ || (!job_ && (!scene_.empty() || !object_.empty())));
}

// Ending a render waits for POV-Ray's group to go: it is done by
// startWaiting, once the key that replaced its scene has its answer on
// the screen.
void BackgroundRender::retire() {
    if (job_) stale_ = true;
}

void BackgroundRender::startWaiting() {
    if (stale_) end();
    if (paused_ || job_) return;
    if (Work* work = next()) begin(*work);
}

void BackgroundRender::begin(Work& work) {
    if (!work.source->storable() || work.source->cached()) {
        settle(work);
        return;
    }
    job_ = work.source->render([](pid_t pid) { setRunningCommand(pid, ChildOptions::Group::Session); },
                               RenderPlace::Background);
    rendering_ = &work;
    if (job_->done()) finish();
}

int BackgroundRender::descriptor() const { return job_ ? job_->descriptor() : -1; }

int BackgroundRender::waitMs() const { return job_ ? job_->waitMs() : 0; }

void BackgroundRender::service() {
    if (job_ && !stale_ && job_->step()) finish();
}

void BackgroundRender::finish() {
    Work& work = *rendering_;
    if (&work == &object_) {
        const RenderOutcome outcome = job_->outcome();
        objectFailure_ = outcome.kind == RenderOutcome::Kind::Picture ? std::string() : outcome.message;
        objectFailureKey_ = work.source->key();
    }
    end();
    settle(work);
}

void BackgroundRender::settle(Work& work) {
    work.clear();
    ++settled_;
}

void BackgroundRender::end() {
    // Forgotten by the signal handlers first, as a preview in front is;
    // POV-Ray is tied to the program's death meanwhile.
    if (job_ && job_->childPid() > 0) clearRunningCommand();
    job_.reset();
    rendering_ = nullptr;
    stale_ = false;
}

void BackgroundRender::stop() {
    end();
    scene_.clear();
    object_.clear();
    paused_ = false;
}

void BackgroundRender::pause() {
    end();
    paused_ = true;
}

void BackgroundRender::resume() { paused_ = false; }

}  // namespace halvorin
