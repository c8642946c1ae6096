// Temporary files that the copies write beside their targets: created under
// a short unique name, removed when the copy ends without renaming them, and
// removable from a signal handler, so no exit that runs code leaves one.
// replaceFile is the one way a file is replaced through one.
#pragma once

#include "base/cleanup_registry.hpp"
#include "base/fatal.hpp"
#include "base/outcome.hpp"
#include "base/posix_file.hpp"

#include <functional>
#include <optional>
#include <string>

namespace halvorin {

// A new empty file ".halvorin-XXXXXX" in `folder`, open for writing, that
// nothing else uses. While it is held, a signal that ends the program
// removes it too (an entry of the cleanup table). The destructor removes it
// unless it was kept.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& folder);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The descriptor (-1 with error() set when the file could not be made).
    int fd() const { return fd_.get(); }
    Errno error() const { return error_; }
    const std::string& path() const { return path_; }
    // Closes the descriptor: 0, or the errno of the failed close.
    [[nodiscard]] Errno close();
    // The file was renamed to its place: it is no longer removed.
    void keep();

private:
    static void removeForSignal(void* file) noexcept;

    std::optional<Cleanup> cleanup_;
    UniqueFd fd_;
    Errno error_ = 0;
    std::string path_;
};

// Why replaceFile failed: the step and the errno.
struct ReplaceFailure {
    enum class Step {
        Create,  // no temporary file could be made beside the target
        Write,   // filling it, flushing it to disk or closing it failed
        Rename,  // it could not be renamed over the target
    };
    Step step;
    Errno error;
};

// Makes `target` (a host path) a new file with what `fill` writes to the
// descriptor it is given (fill returns the Errno of its writes). The
// bytes go to a temporary file beside the target, which is flushed to disk
// and then renamed over it: the target is the old file or the whole new one,
// never a part, and nothing is left behind on a failure. Nothing on success.
[[nodiscard]] std::optional<ReplaceFailure> replaceFile(const std::string& target,
                                                      const std::function<Errno(int fd)>& fill);

// The run's stop for a replaceFile that failed: the host error's number, a
// failed write read as a transfer, any other step as an open for writing.
[[noreturn]] void stopForFailedReplace(const ReplaceFailure& failure, const CallSite& where);

// The folder part of a host path: "." for a bare name, "/" for one at the root.
std::string folderOf(const std::string& path);

}  // namespace halvorin
