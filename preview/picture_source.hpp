// The picture for a scene at a size, from the first place that has it: the
// user's cache at that size, then the installed previews (drawn larger by
// smooth scaling where the size is larger than theirs), then a render by
// POV-Ray, whose picture is stored in the cache. Every preview of the
// program and its tools asks here: F2 and F5 in front, the background
// renders, --view and the build's prerender.
#pragma once

#include "picture/image.hpp"
#include "preview/povray_render.hpp"
#include "preview/preview_cache.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace halvorin {

// The settings the installed previews are rendered at: half-block cells.
inline const RenderSettings kInstalledSettings{};

// Where pictures are kept and which POV-Ray makes them.
struct PictureStores {
    std::filesystem::path cache;      // the user's cache folder; empty: none
    std::filesystem::path installed;  // the installed previews; empty: none
    std::optional<std::string> path;  // PATH, for the POV-Ray a render starts; none: unset
    std::uintmax_t cacheLimit = kPreviewCacheLimit;  // of each size's folder

    // The cache of $XDG_CACHE_HOME or $HOME within the limit of
    // HALVORIN_CACHE_MB, and the PATH of the process, with the installed
    // previews given (empty: none).
    static PictureStores fromEnvironment(std::filesystem::path installed = {});
    const char* pathVariable() const { return path ? path->c_str() : nullptr; }
};

// "This scene at this size": the scene's bytes, the folder its includes are
// looked for in besides POV-Ray's own library, and the render settings.
struct PictureQuery {
    std::string scene;
    std::string includeFolder;
    RenderSettings settings;
};

struct FoundPicture {
    enum class From { Cache, Installed };
    Image picture;
    From from = From::Cache;
    // An installed preview drawn larger: a render at this size is sharper.
    bool scaled = false;
};

class PictureRender;

class PictureSource {
public:
    PictureSource(const PictureStores& stores, PictureQuery query);

    // Why the scene is not previewed at all (larger than the bound); empty
    // when it is.
    const std::string& refusal() const { return refusal_; }
    // Whether its picture may be kept and looked up: not when it depends on
    // files the key does not cover (see scene_files.hpp).
    bool keeps() const { return keeps_; }
    // The cache's key of the picture.
    const std::string& key() const { return key_; }
    // The line that tells why the cache folder is not used; empty otherwise.
    const std::string& cacheRefusal() const { return cache_.refusal(); }

    // The picture without a render: from the cache, else from the installed
    // previews. Nothing when neither has it or the scene is not kept.
    std::optional<FoundPicture> find() const;
    // Whether the cache holds the picture at this size (a render of it
    // would be for nothing); also false when there is no cache.
    bool cached() const;
    // Whether a render's picture could be stored at all.
    bool storable() const;

    // Starts POV-Ray on the scene; see PovrayRender for started and place.
    std::unique_ptr<PictureRender> render(const PovrayRender::Started& started = {},
                                          RenderPlace place = RenderPlace::Front) const;

private:
    friend class PictureRender;
    PictureQuery query_;
    PictureStores stores_;
    PreviewCache cache_;
    std::string refusal_;
    std::string key_;
    bool keeps_ = false;
};

// One render of a PictureSource's scene. Its loop is the caller's: step()
// whenever descriptor() is readable or waitMs() has passed, until done().
class PictureRender {
public:
    ~PictureRender();
    PictureRender(const PictureRender&) = delete;
    PictureRender& operator=(const PictureRender&) = delete;

    // Takes POV-Ray's output without waiting; once the picture is whole the
    // render ends and the picture is stored. True once done.
    bool step();
    bool done() const { return job_.done(); }
    // POV-Ray's output to wait on; -1 once done.
    int descriptor() const { return job_.outputDescriptor(); }
    // The longest wait before the next step: the picture's pipe wakes the
    // wait itself.
    int waitMs() const;
    // Sleeps until POV-Ray writes or ends, or at most maxMs.
    void waitForOutput(int maxMs) const { job_.waitForOutput(maxMs); }
    const RenderProgress& progress() const { return job_.progress(); }
    void cancel() { job_.cancel(); }
    RenderOutcome outcome() const { return job_.outcome(); }
    pid_t childPid() const { return job_.childPid(); }
    // Steps and waits until done: for the tools, which have no keyboard.
    RenderOutcome toEnd();

private:
    friend class PictureSource;
    PictureRender(const PictureSource& source, const PovrayRender::Started& started, RenderPlace place);

    const PictureSource source_;
    PovrayRender job_;
    bool stored_ = false;
};

}  // namespace halvorin
