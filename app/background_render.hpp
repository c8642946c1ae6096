// Pictures rendered in the background in the --preview run, so that F5 and
// F2 after a rest find them in the cache: the scene so far after each
// insert and take-back, and the F2 scene of an object at the terminal's
// size (the one shown drawn larger now, or the one the highlight rested
// on). POV-Ray runs at the lowest priority (nice 19), one render at a time:
// an object shown now first, then the scene so far, then a rested object;
// a newer scene of a kind replaces the older one. It is the program's
// running command while it renders, so every signal that ends the program
// ends it, and it makes way for a preview rendered in front.
#pragma once

#include "preview/picture_source.hpp"

#include <memory>
#include <optional>
#include <string>

namespace halvorin {

class BackgroundRender {
public:
    BackgroundRender() = default;
    ~BackgroundRender();
    BackgroundRender(const BackgroundRender&) = delete;
    BackgroundRender& operator=(const BackgroundRender&) = delete;

    // The scene so far, in place of the one before (ending its render);
    // nothing when its picture is already cached, or could not be (the
    // scene names files of its folder, is over the bound, or there is no
    // cache). POV-Ray is started by startWaiting, when no key waits.
    void start(std::string scene, std::string includeFolder, const RenderSettings& settings);
    // An object's F2 scene, in place of the object before (the same scene
    // again goes on where it is). Shown: the user sees it drawn larger now,
    // and it goes before the scene so far; otherwise after it.
    void startObject(std::string scene, std::string includeFolder, const RenderSettings& settings, bool shown);
    bool waiting() const;
    // The scene so far waits or renders; an object's scene of this cache
    // key does.
    bool hasScene() const { return !scene_.empty(); }
    bool hasObject(const std::string& key) const { return !object_.empty() && object_.source->key() == key; }
    void startWaiting();
    bool running() const { return job_ != nullptr; }
    // POV-Ray's output to wait on while running(); -1 otherwise.
    int descriptor() const;
    // How long to wait on descriptor() at most before service() again.
    int waitMs() const;
    // Takes POV-Ray's output without waiting; once the picture is whole it
    // is kept in the cache and the render ends. A render POV-Ray could not
    // make keeps nothing (F5 then tells why), nor one its bound of
    // processor time ended (F5 then renders it in front).
    void service();
    // Ends every render, under way or waiting, and forgets them.
    void stop();
    // Ends the render under way for a preview rendered in front of it; after
    // that preview (resume) it starts again unless its picture is cached.
    void pause();
    void resume();
    // Counts the renders that ended or were found needless: a caller that
    // waits for a picture looks in the cache again when it moves.
    int settled() const { return settled_; }
    // The last object render that ended failed: POV-Ray's words (empty:
    // it did not fail), with the cache key of its scene.
    const std::string& objectFailure() const { return objectFailure_; }
    const std::string& objectFailureKey() const { return objectFailureKey_; }

private:
    struct Work {
        std::optional<PictureSource> source;
        bool shown = false;
        bool empty() const { return !source; }
        void clear() { *this = {}; }
    };
    // Fills work for the scene; false when it could not be cached.
    static bool prepare(Work& work, std::string scene, std::string includeFolder, const RenderSettings& settings);
    Work* next();
    void begin(Work& work);
    void end();
    void settle(Work& work);
    void finish();  // the render under way ended
    void retire();  // the render under way is for a scene replaced: ended next

    std::unique_ptr<PictureRender> job_;
    Work* rendering_ = nullptr;  // the work job_ renders
    Work scene_;
    Work object_;
    bool paused_ = false;
    bool stale_ = false;  // job_ renders a scene no longer wanted
    int settled_ = 0;
    std::string objectFailure_;
    std::string objectFailureKey_;
};

}  // namespace halvorin
