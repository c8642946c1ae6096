// Temporary files that the copies write beside their targets: created under
// a short unique name, removed when the copy ends without renaming them, and
// removable from a signal handler, so no exit that runs code leaves one.
#pragma once

#include <string>

namespace halvorin {

// A new empty file ".halvorin-XXXXXX" in `folder`, open for writing, that
// nothing else uses. While the guard holds it, removeTemporaryFilesForSignal
// removes it too. The destructor removes it unless it was kept.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& folder);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The descriptor (-1 with error() set when the file could not be made).
    int fd() const { return fd_; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    // Closes the descriptor; false with error() set when the close fails.
    bool close();
    // The file was renamed to its place: it is no longer removed.
    void keep();

private:
    int slot_ = -1;
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

// Removes every temporary file a TemporaryFile holds; async-signal-safe
// (unlink only), for the emergency action of the signal handlers.
void removeTemporaryFilesForSignal() noexcept;

}  // namespace halvorin
