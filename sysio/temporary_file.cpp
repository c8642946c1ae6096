// Temporary files: mkostemp, with an entry in the cleanup table while the
// file may be left behind.
#include "sysio/temporary_file.hpp"

#include "base/signals_held.hpp"
#include "sysio/host_errors.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

namespace {

// Whether a replaced file is flushed to disk before it is renamed into
// place. The one decision for every replacement: a rename that a crash can
// reach before the data would leave an empty file where the old one stood.
constexpr bool kFlushBeforeRename = true;

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& folder) {
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/.halvorin-XXXXXX";
    if (pattern.size() >= PATH_MAX) {
        error_ = ENAMETOOLONG;
        return;
    }
    // A handler sees either no file or a file with its cleanup entry.
    const AllSignalsHeld held;
    fd_ = UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd_.valid()) {
        error_ = errno;
        return;
    }
    path_ = pattern;
    // mkostemp makes the file private; the copy gets a new file's usual mode.
    ::fchmod(fd_.get(), creationMode());
    // path_ does not change while the entry is there.
    cleanup_.emplace(&TemporaryFile::removeForSignal, this);
}

TemporaryFile::~TemporaryFile() {
    // Closed first, as a failed copy is: what a close reports is of no use now.
    static_cast<void>(fd_.close());
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    keep();
}

Errno TemporaryFile::close() {
    const Errno error = fd_.close();
    if (error != 0) error_ = error;
    return error;
}

void TemporaryFile::keep() {
    cleanup_.reset();
    path_.clear();
}

void TemporaryFile::removeForSignal(void* file) noexcept {
    ::unlink(static_cast<const TemporaryFile*>(file)->path_.c_str());
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<ReplaceFailure> replaceFile(const std::string& target, const std::function<Errno(int fd)>& fill) {
    using Step = ReplaceFailure::Step;
    TemporaryFile copy(folderOf(target));
    if (copy.fd() < 0) return ReplaceFailure{Step::Create, copy.error()};
    if (const Errno error = fill(copy.fd())) return ReplaceFailure{Step::Write, error};
    if (kFlushBeforeRename && ::fsync(copy.fd()) != 0) return ReplaceFailure{Step::Write, errno};
    if (const Errno error = copy.close()) return ReplaceFailure{Step::Write, error};
    if (::rename(copy.path().c_str(), target.c_str()) != 0) return ReplaceFailure{Step::Rename, errno};
    copy.keep();
    return std::nullopt;
}

void stopForFailedReplace(const ReplaceFailure& failure, const CallSite& where) {
    const bool writing = failure.step == ReplaceFailure::Step::Write;
    fatalError(hostErrorNumber(failure.error, writing ? HostAction::Transfer : HostAction::OpenForAppending), where);
}

}  // namespace halvorin
