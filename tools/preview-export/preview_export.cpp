// halvorin_preview_export LIBRARY PREVIEWS OUT: writes the installed F2
// preview of every snippet of LIBRARY, found in PREVIEWS (the build's
// share/halvorin-previews) by the key the program looks it up by, as
// OUT/NAME.ppm (NAME the snippet's file name: SPHERE.DEF.ppm). With
// --nothing it also renders the F2 scene of a snippet that draws nothing,
// as the build renders the previews, into OUT/NOTHING.ppm: what every
// preview is measured against. Prints one line for each snippet without a
// preview; exits 1 when any has none.
#include "preview/shipped_previews.hpp"
#include "preview/framing.hpp"
#include "preview/installed_previews.hpp"
#include "preview/picture_source.hpp"
#include "preview/preview_cache.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using namespace halvorin;

namespace {

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writePpm(const fs::path& path, const Image& picture) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.width << ' ' << picture.height << "\n255\n";
    for (const Rgb& p : picture.pixels) {
        const char rgb[3] = {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

// Rendered as halvorin_prerender renders an installed preview.
RenderOutcome renderOne(const std::string& scene, const std::string& library) {
    return PictureSource({}, {scene, library, kInstalledSettings}).render()->toEnd();
}

}  // namespace

int main(int argc, char** argv) {
    const bool nothing = argc == 5 && std::string(argv[1]) == "--nothing";
    if (argc != 4 && !nothing) {
        std::fprintf(stderr, "usage: halvorin_preview_export [--nothing] LIBRARY PREVIEWS OUT\n");
        return 2;
    }
    const fs::path library = fs::absolute(argv[argc - 3]);
    const fs::path previews = argv[argc - 2];
    const fs::path out = argv[argc - 1];
    std::string version = readBytes(previews / kPovrayVersionFile);
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
    if (version.empty()) {
        std::fprintf(stderr, "halvorin_preview_export: %s holds no previews (no %s)\n", previews.c_str(),
                     std::string(kPovrayVersionFile).c_str());
        return 1;
    }
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "halvorin_preview_export: cannot make %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    const ShippedScenes shipped = shippedScenes(library.string(), version);
    int missing = 0;
    for (const std::string& reason : shipped.passedOver) {
        std::printf("no preview: %s\n", reason.c_str());
        ++missing;
    }
    for (const ShippedScene& one : shipped.scenes) {
        const std::string bytes = readBytes(previews / (one.key + std::string(kPreviewEntrySuffix)));
        const std::optional<Image> picture = decodeCacheEntry(bytes, kInstalledSettings.shownWidth, kInstalledSettings.shownHeight);
        if (!picture || !writePpm(out / (one.snippet + ".ppm"), *picture)) {
            std::printf("no preview: DEF\\%s\n", one.snippet.c_str());
            ++missing;
        }
    }
    if (nothing) {
        const RenderOutcome outcome = renderOne(objectScene(readBytes(library / "NEWPOV.POV"), "").framed.text, library.string());
        if (outcome.kind != RenderOutcome::Kind::Picture || !writePpm(out / "NOTHING.ppm", outcome.picture)) {
            std::printf("no picture of a snippet that draws nothing: %s\n", outcome.message.c_str());
            ++missing;
        }
    }
    return missing == 0 ? 0 : 1;
}
