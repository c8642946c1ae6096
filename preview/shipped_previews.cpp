// The library's F2 scenes and their keys, for the previews the build renders.
#include "preview/shipped_previews.hpp"

#include "base/fatal.hpp"
#include "preview/framing.hpp"
#include "preview/installed_previews.hpp"
#include "preview/picture_source.hpp"
#include "preview/preview_cache.hpp"
#include "preview/scene_files.hpp"
#include "preview/scene_names.hpp"
#include "sysio/catalogue.hpp"
#include "sysio/channels.hpp"
#include "sysio/dos_path.hpp"
#include "sysio/whole_regular_file.hpp"

#include <set>

namespace halvorin {

namespace {

// The file's bytes by its DOS name in the folder, as F2 reads it; empty
// when it cannot be read (an empty header is what F2 then uses too).
std::optional<std::string> readDos(const std::string& folder, const std::string& name) {
    const PathResult host = hostPathOf(folder, name, HostAction::OpenForReading);
    if (host.fault != 0) return std::nullopt;
    WholeRegularFile file = readWholeRegularFile(host.path, kPreviewSceneLimit);
    if (!file.ok()) return std::nullopt;
    return std::move(file.bytes);
}

// The snippet names of one catalogue file, or the reason it cannot be read.
bool readNames(Channels& files, const std::string& catalogueName, std::vector<std::string>& names,
               std::vector<std::string>& passedOver) {
    Catalogue cat;
    try {
        readCatalogue(files, catalogueName, cat, {});
    } catch (const FatalError& failure) {
        // The same Channels serves the catalogues read after this one, so nothing the failed read
        // left open may stay behind.
        files.closeAll();
        passedOver.push_back(catalogueName + ": " + std::string(errorMessage(failure.number())));
        return false;
    }
    // Items count from 1, and lastItem() is itself an item. Names are added only after the whole
    // catalogue was read, so one that fails part way adds none.
    for (int i = 1; i <= cat.lastItem(); ++i) names.push_back(cat.snippetName(i));
    return true;
}

}  // namespace

// Gathers the names from INSERT.TXT and the pages, then frames, checks and keys each snippet in
// the order first met. A failure costs only its own catalogue or snippet: the reason goes to
// passedOver and the work goes on.
ShippedScenes shippedScenes(const std::string& folder, const std::string& povrayVersion) {
    ShippedScenes out;
    std::vector<std::string> names;
    Channels files(folder);
    readNames(files, "INSERT.TXT", names, out.passedOver);
    std::vector<std::string> pages;
    std::vector<std::string> unused;
    // Only asks whether the file can be read: without a PAGES.TXT there are simply no pages, and
    // passedOver says nothing of it.
    if (readDos(folder, "PAGES.TXT")) {
        Catalogue list;
        try {
            readCatalogue(files, "PAGES.TXT", list, {});
            // The list has the form of a catalogue, but its names are those of further catalogues.
            // readNames catches their read errors itself, so one bad page does not keep the next
            // from being read.
            for (int i = 1; i <= list.lastItem(); ++i) readNames(files, list.snippetName(i), names, out.passedOver);
        } catch (const FatalError& failure) {
            files.closeAll();
            out.passedOver.push_back("PAGES.TXT: " + std::string(errorMessage(failure.number())));
        }
    }
    const std::string header = readDos(folder, "NEWPOV.POV").value_or(std::string());
    std::set<std::string> seen;
    for (const std::string& name : names) {
        // A snippet listed on several pages is rendered, or reported, once.
        if (!seen.insert(name).second) continue;
        const std::string place = "DEF\\" + name;
        const std::optional<std::string> snippet = readDos(folder, ".\\DEF\\" + name);
        if (!snippet) {
            out.passedOver.push_back(place + " cannot be read");
            continue;
        }
        ObjectScene object = objectScene(header, *snippet);
        if (object.fault != 0) {
            out.passedOver.push_back(place + ": " + std::string(errorMessage(object.fault)));
            continue;
        }
        std::string scene = std::move(object.framed.text);
        // Asked of the framed text, so a file named by the header counts as well. The key covers
        // the scene's bytes and not those of other files, so a stored picture could go stale
        // unnoticed when such a file changes.
        if (pictureDependsOnFiles(scene, folder)) {
            out.passedOver.push_back(place + " names files of the library");
            continue;
        }
        // Must come before the scene is moved into the list below.
        std::string key = installedPreviewKey(scene, kInstalledSettings.describe(), povrayVersion);
        out.scenes.push_back({name, std::move(scene), std::move(key)});
    }
    return out;
}

}  // namespace halvorin
