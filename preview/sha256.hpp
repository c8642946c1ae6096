// SHA-256 of a byte string, as 64 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvorin {

class Sha256 {
public:
    Sha256();
    void add(std::string_view bytes);
    // The digest of everything added; the hash cannot take more bytes after.
    std::string hexDigest();

private:
    void block(const unsigned char* data);

    std::uint32_t state_[8];
    unsigned char pending_[64];
    std::size_t pendingSize_ = 0;
    unsigned long long length_ = 0;
};

std::string sha256Hex(std::string_view bytes);

}  // namespace halvorin
