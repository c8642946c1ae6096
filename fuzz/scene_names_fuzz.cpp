// libFuzzer target: the reader of the scene language and the question
// whether a scene's picture depends on files, on arbitrary scene bytes. The
// tokens are pieces of the text in order, never outside it; string values
// are read without fault; the answer comes without a crash or a hang, and
// a scene with a name through an expression always depends on files.
#include "preview/scene_names.hpp"
#include "preview/scene_tokens.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkTokens(std::string_view text, bool commentsAsText) {
    const char* last = text.data();
    for (const halvorin::SceneToken& token : halvorin::sceneTokens(text, commentsAsText)) {
        require(token.text.data() >= last);
        require(token.text.data() + token.text.size() <= text.data() + text.size());
        last = token.text.data() + token.text.size();
        if (token.type == halvorin::SceneToken::Type::String) {
            require(halvorin::stringValue(token.text).value.size() < token.text.size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view scene(reinterpret_cast<const char*>(data), size);
    checkTokens(scene, false);
    checkTokens(scene, true);
    // A working folder that does not exist, and the system's own folders:
    // names are only ever looked up.
    const halvorin::FileSearch search{"/nonexistent/halvorin-fuzz", {"/usr/share/povray-3.7"}, {"/usr/share/povray-3.7"}};
    static_cast<void>(halvorin::pictureDependsOnFiles(scene, search));
    require(halvorin::pictureDependsOnFiles(std::string(scene) + "\n#include concat(\"a\", \"b\")\n", search) ||
            scene.find('"') != std::string_view::npos || scene.find("/*") != std::string_view::npos ||
            scene.find("//") != std::string_view::npos);
    return 0;
}
