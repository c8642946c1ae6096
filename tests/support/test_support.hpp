// What the unit tests share: the bytes of a value shown in a failure message,
// the error number of the fatal error an operation raises, and a temporary
// folder that is removed with everything in it.
#pragma once

#include "base/fatal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvorin::test {

// The bytes in quotes, printable ASCII as it is and every other byte
// (backslash too) as \xHH, so that two different byte strings never look alike.
inline std::string showBytes(std::string_view bytes) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out + "\"";
}

// Two byte strings compared as showBytes shows them, so that a failure
// shows every byte of both.
#define EXPECT_BYTES(actual, expected) \
    EXPECT_EQ(::halvorin::test::showBytes(actual), ::halvorin::test::showBytes(expected))

// The error number of the fatal error that `operation` raises, or 0 when it
// returns.
template <typename Operation>
int fatalNumberOf(Operation&& operation) {
    try {
        operation();
    } catch (const FatalError& e) {
        return e.number();
    }
    return 0;
}

// A new empty folder in the temporary folder (mkdtemp), removed with all it holds when the
// object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& stem = "halvorin-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// A whole file's bytes, and a file written with exactly these bytes.
inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
inline void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A sparse file `length` bytes long that holds data only where `pieces`
// put it (offset, bytes); the rest is holes.
struct SparsePiece {
    off_t offset;
    std::string_view bytes;
};
inline void writeSparse(const std::filesystem::path& file, off_t length, std::initializer_list<SparsePiece> pieces) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, length) != 0) throw std::runtime_error("cannot make " + file.string());
    for (const SparsePiece& piece : pieces) {
        if (::pwrite(fd, piece.bytes.data(), piece.bytes.size(), piece.offset) != static_cast<ssize_t>(piece.bytes.size())) {
            ::close(fd);
            throw std::runtime_error("cannot write " + file.string());
        }
    }
    ::close(fd);
}
// The bytes the file system keeps blocks for.
inline off_t allocatedBytes(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? static_cast<off_t>(info.st_blocks) * 512 : -1;
}

}  // namespace halvorin::test
