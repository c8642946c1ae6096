// libFuzzer target: forming the full DOS path of arbitrary names. A formed
// path must be a clean, upper-case, absolute path of at most kLongestFullPath characters
// that forms to itself again; a refused name must name one of three faults.
#include "sysio/dos_path.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkFormed(std::string_view path) {
    require(path.starts_with("C:\\") && path.size() <= halvorin::kLongestFullPath);
    for (const char c : path.substr(3)) {
        const auto byte = static_cast<unsigned char>(c);
        require(byte >= 0x20 && byte < 0x7F && !(c >= 'a' && c <= 'z') && c != '/' && c != ':');
    }
    require(path.find("\\\\") == std::string_view::npos && path.find("..") == std::string_view::npos);
    require(path.size() == 3 || path.back() != '\\');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const halvorin::PathResult formed = halvorin::formFullPath(name);
    if (formed.fault != 0) {
        require(formed.path.empty());
        require(formed.fault == halvorin::BadFileName || formed.fault == halvorin::BadFileNameOrNumber ||
                formed.fault == halvorin::DeviceUnavailable);
        require((formed.fault == halvorin::BadFileNameOrNumber) == name.empty());
        return 0;
    }
    checkFormed(formed.path);
    const halvorin::PathResult again = halvorin::formFullPath(formed.path);
    require(again.fault == 0 && again.path == formed.path);
    return 0;
}
