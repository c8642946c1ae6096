// A copy of the context is finished, so a digest can be taken between adds.
#include "preview/scene_hash.hpp"

#include <array>
#include <cstdint>

namespace halvorin {

SceneHash::SceneHash() { sha256_init(&context_); }

void SceneHash::add(std::string_view bytes) {
    sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

std::string SceneHash::hexDigest() const {
    sha256_ctx finished = context_;
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&finished, digest.size(), digest.data());
    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::string sceneHashHex(std::string_view bytes) {
    SceneHash hash;
    hash.add(bytes);
    return hash.hexDigest();
}

}  // namespace halvorin
