// libFuzzer target: the F2 scene of arbitrary snippet bytes. The reader of
// the snippet's words never reads outside it, the scene always starts with
// the header and holds the snippet unchanged on the line it names, and a
// problem at any line is told without fault.
#include "preview/framing.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view snippet(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kHeader = "#version 3.7;\r\n";
    const halvorin::FramedScene scene = halvorin::frameSnippet(kHeader, snippet);
    require(scene.text.starts_with(kHeader));
    std::size_t at = 0;
    for (int line = 1; line < scene.firstSnippetLine; ++line) {
        at = scene.text.find('\n', at);
        require(at != std::string::npos);
        ++at;
    }
    require(scene.text.compare(at, snippet.size(), snippet) == 0);
    for (const int line : {0, 1, scene.firstSnippetLine, scene.firstSnippetLine + scene.snippetLines, 1 << 30}) {
        const std::string problem = "File 'preview.pov' line " + std::to_string(line) + ": Parse Error: x";
        require(!halvorin::placeProblem(problem, scene, "preview.pov", "NEWPOV.POV", "DEF\\X.DEF").empty());
    }
    return 0;
}
