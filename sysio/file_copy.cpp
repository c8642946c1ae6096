// Streaming whole-file copies between DOS names, never leaving a half file.
#include "sysio/file_copy.hpp"

#include "sysio/dos_path.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace halvorin {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr char kEndOfText = 0x1A;

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

std::optional<std::string> hostPathOf(const std::string& workingFolder, std::string_view name, HostAction action) {
    const PathResult full = formFullPath(name);
    if (full.fault != 0) return std::nullopt;
    PathResult host = findOnHost(workingFolder, full.path, action);
    if (host.fault != 0) return std::nullopt;
    return std::move(host.path);
}

// A regular file open for reading and its length, or -1 as the descriptor.
std::pair<UniqueFd, off_t> openRegularForReading(const std::string& path) {
    UniqueFd fd(openForReading(path).fd);
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {UniqueFd(-1), 0};
    return {std::move(fd), info.st_size};
}

ssize_t readSome(int fd, char* bytes, std::size_t size) {
    ssize_t got = -1;
    do {
        got = ::read(fd, bytes, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Streams at most `limit` bytes of `from` into `to`; with stopAtEndOfText,
// only the bytes before the first 0x1A. The limit keeps a file appended to
// itself from growing for ever.
bool streamInto(int from, int to, off_t limit, bool stopAtEndOfText) {
    std::array<char, kBlockSize> block;
    while (limit > 0) {
        const ssize_t got = readSome(from, block.data(), std::min(block.size(), static_cast<std::size_t>(limit)));
        if (got < 0) return false;
        if (got == 0) return true;
        limit -= got;
        auto size = static_cast<std::size_t>(got);
        const void* const mark = stopAtEndOfText ? std::memchr(block.data(), kEndOfText, size) : nullptr;
        if (mark) size = static_cast<std::size_t>(static_cast<const char*>(mark) - block.data());
        if (!writeAll(to, block.data(), size)) return false;
        if (mark) return true;
    }
    return true;
}

// A new file beside `target` that nothing else uses.
std::pair<UniqueFd, std::string> createBeside(const std::string& target) {
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + "/.halvorin-copy-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() >= 0) return {std::move(fd), std::move(path)};
        if (errno != EEXIST) break;
    }
    return {UniqueFd(-1), ""};
}

}  // namespace

bool copyFileReplacing(const std::string& workingFolder, std::string_view fromName, std::string_view toName) {
    const auto fromPath = hostPathOf(workingFolder, fromName, HostAction::OpenForReading);
    const auto toPath = hostPathOf(workingFolder, toName, HostAction::OpenForAppending);
    if (!fromPath || !toPath) return false;
    const auto [from, length] = openRegularForReading(*fromPath);
    if (from.get() < 0) return false;
    auto [to, temporary] = createBeside(*toPath);
    if (to.get() < 0) return false;
    const bool copied = streamInto(from.get(), to.get(), length, false) && to.close() &&
                        ::rename(temporary.c_str(), toPath->c_str()) == 0;
    if (!copied) ::unlink(temporary.c_str());
    return copied;
}

bool appendTextOf(const std::string& workingFolder, std::string_view fromName, std::string_view toName) {
    const auto fromPath = hostPathOf(workingFolder, fromName, HostAction::OpenForReading);
    const auto toPath = hostPathOf(workingFolder, toName, HostAction::OpenForAppending);
    if (!fromPath || !toPath) return false;
    const auto [from, length] = openRegularForReading(*fromPath);
    if (from.get() < 0) return false;
    UniqueFd to(::open(toPath->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    struct stat before {};
    if (to.get() < 0 || ::fstat(to.get(), &before) != 0 || !S_ISREG(before.st_mode)) return false;
    if (streamInto(from.get(), to.get(), length, true) && to.close()) return true;
    [[maybe_unused]] const int cut = ::truncate(toPath->c_str(), before.st_size);
    return false;
}

}  // namespace halvorin
