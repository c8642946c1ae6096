// The digest that names a cached picture and checks its bytes: SHA-256 from
// the nettle library, as 64 lower-case hexadecimal digits.
#pragma once

#include <nettle/sha2.h>

#include <string>
#include <string_view>

namespace halvorin {

class SceneHash {
public:
    SceneHash();
    void add(std::string_view bytes);
    // The digest of everything added so far.
    std::string hexDigest() const;

private:
    sha256_ctx context_;
};

std::string sceneHashHex(std::string_view bytes);

}  // namespace halvorin
