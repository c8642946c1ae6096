// Data and holes of a regular file, step by step.
#include "sysio/file_data.hpp"

#include "base/posix_file.hpp"
#include "sysio/host_errors.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

FileData::FileData(int fd, off_t limit) : fd_(fd), end_(limit) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    offset_ = at < 0 ? 0 : at;
    if (end_ > std::numeric_limits<off_t>::max() - offset_) end_ = std::numeric_limits<off_t>::max() - offset_;
    end_ += offset_;
}

// Where the next hole begins from offset_; the end of the file when there is
// none. A file system that cannot say is read as having no hole.
void FileData::findHole() {
    holeKnown_ = true;
    holeAt_ = std::numeric_limits<off_t>::max();
    if (!holesSeen_) return;
    const off_t hole = ::lseek(fd_, offset_, SEEK_HOLE);
    if (hole >= 0) {
        holeAt_ = hole;
    } else if (errno == ENXIO) {
        holeAt_ = offset_;  // at or past the end: the read below finds it
    } else {
        holesSeen_ = false;
    }
}

FileData::Step FileData::next(char* block, std::size_t size) {
    if (offset_ >= end_) return {};
    if (!holeKnown_) findHole();
    if (holeAt_ <= offset_ && holesSeen_) {
        // In a hole: it ends at the next data, or at the end of the file.
        off_t data = ::lseek(fd_, offset_, SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            struct stat info {};
            data = ::fstat(fd_, &info) == 0 ? info.st_size : offset_;
        } else if (data < 0) {
            holesSeen_ = false;
            data = offset_;
        }
        holeKnown_ = false;
        const off_t hole = std::min(data, end_) - offset_;
        if (hole > 0) {
            offset_ += hole;
            return {0, hole};
        }
        // No hole after all (the file changed, or ends here): read on.
        holeAt_ = std::numeric_limits<off_t>::max();
        holeKnown_ = true;
    }
    const off_t room = std::min(holeAt_, end_) - offset_;
    const auto want = static_cast<std::size_t>(std::min<off_t>(room, static_cast<off_t>(size)));
    const ssize_t got = preadSome(fd_, block, want, offset_);
    if (got <= 0) return {got, 0};
    offset_ += got;
    return {got, 0};
}

TextReader::Source textSourceOf(int fd, std::uint64_t bound) {
    struct State {
        explicit State(int fd) : data(fd) {}
        FileData data;
        std::uint64_t given = 0;
    };
    auto state = std::make_shared<State>(fd);
    return [state, bound](char* block, std::size_t size, const CallSite& where) -> std::size_t {
        if (state->given >= bound) {
            // The bound is met: one more byte would pass it.
            char probe = 0;
            const FileData::Step step = state->data.next(&probe, 1);
            if (step.read < 0) fatalError(hostErrorNumber(errno, HostAction::Transfer), where);
            if (!step.atEnd()) throw InputTooLarge(bound);
            return 0;
        }
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(size, bound - state->given));
        const FileData::Step step = state->data.next(block, room);
        if (step.read < 0) fatalError(hostErrorNumber(errno, HostAction::Transfer), where);
        std::size_t count = static_cast<std::size_t>(step.read);
        if (step.hole > 0) {
            block[0] = '\0';
            count = 1;
        }
        state->given += count;
        return count;
    };
}

}  // namespace halvorin
