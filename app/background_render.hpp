// The scene so far rendered in the background after each insert of the
// --preview run, so that F5 after a rest finds its picture in the cache:
// POV-Ray at the lowest priority (nice 19), one render at a time, a newer
// scene replacing an older one, a copy of the scene (TEMP.POV is only
// read). It is the program's running command while it renders, so every
// signal that ends the program ends it, and it makes way for a preview
// shown in front.
#pragma once

#include "preview/picture_source.hpp"

#include <memory>
#include <optional>
#include <string>

namespace halvorin {

inline constexpr int kBackgroundNiceness = 19;

class BackgroundRender {
public:
    BackgroundRender() = default;
    ~BackgroundRender();
    BackgroundRender(const BackgroundRender&) = delete;
    BackgroundRender& operator=(const BackgroundRender&) = delete;

    // Renders the scene, ending a render under way first; nothing when its
    // picture is already cached, or could not be (the scene names files of
    // its folder, is over the bound, or there is no cache). POV-Ray is
    // started by startWaiting, when no key waits.
    void start(std::string scene, std::string includeFolder, const RenderSettings& settings);
    bool waiting() const { return waiting_; }
    void startWaiting();
    bool running() const { return job_ != nullptr; }
    // POV-Ray's output to wait on while running(); -1 otherwise.
    int descriptor() const;
    // How long to wait on descriptor() at most before service() again.
    int waitMs() const;
    // Takes POV-Ray's output without waiting; once the picture is whole it
    // is kept in the cache and the render ends. A render POV-Ray could not
    // make keeps nothing (F5 then tells why), nor one made unconfined (F5
    // then says so).
    void service();
    // Ends the render under way and forgets it.
    void stop();
    // Ends the render under way for a preview in front of it, and starts it
    // again after that preview (resume) unless its picture is cached by then.
    void pause();
    void resume();

private:
    void begin();
    void end();

    std::unique_ptr<PictureRender> job_;
    std::optional<PictureSource> source_;
    bool paused_ = false;
    bool waiting_ = false;
};

}  // namespace halvorin
