// The order of a preview's picture: cache, installed preview, scaling,
// render, store.
#include "preview/picture_source.hpp"

#include "picture/scaling.hpp"
#include "preview/installed_previews.hpp"
#include "preview/scene_files.hpp"
#include "preview/scene_names.hpp"

#include <cstdlib>

namespace halvorin {

namespace {

constexpr int kOutputWaitMs = 100;  // the time on the progress line moves in tenths

std::string limitText() { return std::to_string(kPreviewSceneLimit / (1024 * 1024)) + " MB"; }

}  // namespace

PictureStores PictureStores::fromEnvironment(std::filesystem::path installed) {
    PictureStores stores;
    stores.cache = previewCacheFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    stores.installed = std::move(installed);
    // With PATH unset, path stays empty and pathVariable() gives null, which keeps that case apart
    // from a PATH set to the empty string.
    if (const char* path = std::getenv("PATH")) stores.path = path;
    stores.cacheLimit = previewCacheLimit(std::getenv(kCacheLimitVariable));
    return stores;
}

// The initialisers follow the order of the members: query_ is filled before cache_ takes its sizes
// from it. The cache starts without a folder and gets the real one only for a scene whose picture
// may be kept.
PictureSource::PictureSource(const PictureStores& stores, PictureQuery query)
    : query_(std::move(query)),
      stores_(stores),
      cache_(std::filesystem::path(), query_.settings.shownWidth, query_.settings.shownHeight) {
    // Leaving here keeps keeps_ false and key_ empty, so find() and cached() have nothing to
    // offer. render() does not look at refusal_; a caller has to ask refusal() before it.
    if (query_.scene.size() > kPreviewSceneLimit) {
        refusal_ = "The scene is larger than " + limitText() + ", too large to preview";
        return;
    }
    keeps_ = !pictureDependsOnFiles(query_.scene, query_.includeFolder);
    if (!keeps_) return;
    cache_ = PreviewCache(stores_.cache, query_.settings.shownWidth, query_.settings.shownHeight, stores_.cacheLimit);
    key_ = PreviewCache::keyFor(query_.scene, renderIdentity(query_.settings.describe(), stores_.pathVariable()));
}

std::optional<FoundPicture> PictureSource::find() const {
    if (!keeps_) return std::nullopt;
    if (auto kept = cache_.load(key_)) return FoundPicture{std::move(*kept), FoundPicture::From::Cache, false};
    if (stores_.installed.empty()) return std::nullopt;
    // Installed entries are looked up under kInstalledSettings, not the query's settings, because
    // those are the settings in their keys. The query's size matters only afterwards, for the
    // choice between handing the picture on and scaling it.
    const InstalledPreviews installed(stores_.installed, kInstalledSettings.shownWidth, kInstalledSettings.shownHeight);
    auto shipped = installed.load(query_.scene, kInstalledSettings.describe(), stores_.pathVariable());
    if (!shipped) return std::nullopt;
    const int width = query_.settings.shownWidth;
    const int height = query_.settings.shownHeight;
    if (shipped->width == width && shipped->height == height) {
        return FoundPicture{std::move(*shipped), FoundPicture::From::Installed, false};
    }
    return FoundPicture{scaledSmoothly(*shipped, width, height), FoundPicture::From::Installed, true};
}

// Asks only whether the entry exists, without decoding it, so find() may still come back empty
// after a true here. With the error code given, a failing lookup counts as not cached instead of
// throwing.
bool PictureSource::cached() const {
    if (!storable()) return false;
    std::error_code ec;
    return std::filesystem::exists(cache_.entryPath(key_), ec);
}

bool PictureSource::storable() const { return keeps_ && cache_.usable(); }

std::unique_ptr<PictureRender> PictureSource::render(const PovrayRender::Started& started, RenderPlace place) const {
    // Plain new, since the constructor is private and std::make_unique could not reach it.
    return std::unique_ptr<PictureRender>(new PictureRender(*this, started, place));
}

// source_ is a copy, so the render may outlive the PictureSource it came from. It is declared
// before job_, which is built from the copy's query.
PictureRender::PictureRender(const PictureSource& source, const PovrayRender::Started& started, RenderPlace place)
    : source_(source), job_(source_.query_.scene, source_.query_.settings, source_.query_.includeFolder, started, place) {}

PictureRender::~PictureRender() = default;

bool PictureRender::step() {
    if (!job_.done()) {
        job_.readOutput();
        if (!job_.done()) return false;
    }
    if (!stored_) {
        // Set before the outcome is looked at: the store is tried once, and later calls just
        // return true. A failed or cancelled render stores nothing.
        stored_ = true;
        const RenderOutcome made = job_.outcome();
        if (made.kind == RenderOutcome::Kind::Picture && source_.storable()) source_.cache_.store(source_.key_, made.picture);
    }
    return true;
}

int PictureRender::waitMs() const { return kOutputWaitMs; }

RenderOutcome PictureRender::toEnd() {
    job_.runToEnd();
    // The job is done by now, so this step reads no output and only does the storing that
    // runToEnd() knows nothing of.
    step();
    return job_.outcome();
}

}  // namespace halvorin
