// The F2 scenes of a library's objects, as the build renders them to be
// installed: every snippet INSERT.TXT names and every snippet of each page
// PAGES.TXT lists, put together by the same code as F2 at the catalogue and
// named by the same key as the installed previews are looked up by.
#pragma once

#include <string>
#include <vector>

namespace halvorin {

struct ShippedScene {
    std::string snippet;  // its DOS name under DEF
    std::string scene;    // the F2 scene of it
    std::string key;      // its installed preview's key
};

struct ShippedScenes {
    std::vector<ShippedScene> scenes;
    // Snippets without a preview, each with why ("DEF\X.DEF names files of
    // the library"): the run renders them when F2 asks.
    std::vector<std::string> passedOver;
};

// The snippets of the library in `folder` (each once, in catalogue order)
// and their scenes at the half-block settings (kInstalledSettings), for the POV-Ray version given.
// A catalogue that cannot be read is passed over with its reason.
ShippedScenes shippedScenes(const std::string& folder, const std::string& povrayVersion);

}  // namespace halvorin
