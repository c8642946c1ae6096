// The timed snippet copies.
#include "bench/snippet_copy.hpp"

#include "app/names.hpp"
#include "base/posix_file.hpp"
#include "app/program.hpp"
#include "sysio/channels.hpp"
#include "sysio/file_copy.hpp"
#include "sysio/scene_insert.hpp"
#include "sysio/catalogue.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace halvorin::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never steps back, so a change of the system time during a run cannot distort
// the result.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The caller owns the descriptor and closes it. The mode counts only when flags has O_CREAT, and
// the umask still narrows it.
int openOrThrow(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

void writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call wrote nothing and is repeated with the same range.
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("write failed");
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace

double appendThroughChannels(const std::string& workingFolder, const std::string& snippet) {
    const auto start = Clock::now();
    // Built after the clock starts, so setting up the channels is part of the time, as are the
    // opens and closes below.
    Channels files(workingFolder);
    files.openAppend(kWorkingFile, 1);
    files.openInput(".\\DEF\\" + snippet, 2);
    files.copyLines(2, 1);
    files.closeChannel(2);
    files.closeChannel(1);
    return secondsSince(start);
}

double insertWhole(const std::string& workingFolder, const std::string& snippet) {
    const auto start = Clock::now();
    static_cast<void>(insertLinesWhole(workingFolder, kWorkingFile, ".\\DEF\\" + snippet));
    return secondsSince(start);
}

double readCatalogueFile(const std::string& workingFolder, const std::string& name) {
    const auto start = Clock::now();
    Channels files(workingFolder);
    Catalogue cat;
    readCatalogue(files, name, cat, {});
    return secondsSince(start);
}

double copyHeader(const std::string& workingFolder) {
    const auto start = Clock::now();
    copyFileReplacing(workingFolder, "NEWPOV.POV", kWorkingFile);
    return secondsSince(start);
}

double appendInPlainWrites(const std::string& source, const std::string& target) {
    constexpr std::size_t kWrite = 512;
    // Static, so the block stays off the stack and is zeroed once, outside the timing. Calls share
    // it, so two must not run at once.
    static std::array<char, kFileBlockSize> block{};
    const auto start = Clock::now();
    const int in = openOrThrow(source, O_RDONLY);
    const int out = openOrThrow(target, O_WRONLY | O_CREAT | O_APPEND);
    for (;;) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const auto count = static_cast<std::size_t>(got);
        // A read of 1300 bytes goes out as 512, 512 and 276; min keeps the last write inside what
        // was read.
        for (std::size_t at = 0; at < count; at += kWrite) writeAll(out, block.data() + at, std::min(kWrite, count - at));
    }
    ::close(in);
    ::close(out);
    return secondsSince(start);
}

double appendWithCat(const std::string& source, const std::string& target) {
    // The time covers fork, exec and the wait as well as the copy itself.
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // No O_CLOEXEC here: if open returned descriptor 1 itself, dup2 would leave the flag set
        // and cat would start without its output.
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(126);
        ::execl("/bin/cat", "cat", source.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first. The
    // child's own 126 and 127 end up here too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("cat failed");
    return secondsSince(start);
}

}  // namespace halvorin::bench
