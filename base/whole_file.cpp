// Reading a whole file.
#include "base/whole_file.hpp"

#include "base/posix_file.hpp"

namespace halvorin {

// Grows one string a block at a time until a read yields nothing; a path is opened first and then
// takes the same loop.
std::optional<std::string> readToEnd(int fd) {
    std::string bytes;
    for (;;) {
        const std::size_t had = bytes.size();
        bytes.resize(had + kFileBlockSize);
        const ssize_t got = readSome(fd, bytes.data() + had, kFileBlockSize);
        if (got < 0) return std::nullopt;
        // Cuts off the part of the block the read left unfilled; at the end that is the whole
        // block.
        bytes.resize(had + static_cast<std::size_t>(got));
        if (got == 0) return bytes;
    }
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    const RegularFile file = openRegularFile(path.string());
    if (!file.fd.valid()) return std::nullopt;
    return readToEnd(file.fd.get());
}

}  // namespace halvorin
