// Streaming whole-file copies between DOS names, never leaving a half file.
#include "sysio/file_copy.hpp"

#include "base/posix_file.hpp"
#include "sysio/append_start.hpp"
#include "sysio/dos_path.hpp"
#include "sysio/file_data.hpp"
#include "sysio/temporary_file.hpp"
#include "sysio/text_reader.hpp"  // kEndOfText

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

// The host path of a DOS name under the working folder; a refused name stops the run.
std::string hostPathOrStop(const std::string& workingFolder, std::string_view name, HostAction action,
                           const CallSite& where) {
    PathResult host = hostPathOf(workingFolder, name, action);
    if (host.fault != 0) fatalError(host.fault, where);
    return std::move(host.path);
}

// A source file open for reading and its length; nothing when it does not
// exist. It never blocks in open (a FIFO) and must be a regular file.
std::optional<std::pair<UniqueFd, off_t>> openSource(const std::string& path, const CallSite& where) {
    OpenedFile file = openForReading(path);
    if (file.missing) return std::nullopt;
    if (file.fault != 0) fatalError(file.fault, where);
    return std::make_pair(std::move(file.fd), file.info.st_size);
}

}  // namespace

Errno streamInto(int from, int to, off_t limit, StreamEnd end) {
    std::array<char, kFileBlockSize> block;
    FileData data(from, limit);
    bool endsInHole = false;
    for (;;) {
        const FileData::Step step = data.next(block.data(), block.size());
        if (step.read < 0) return errno;
        if (step.atEnd()) break;
        if (step.hole > 0) {
            // A hole stays a hole; the file is made as long as it at the end.
            if (::lseek(to, step.hole, SEEK_CUR) < 0) return errno;
            endsInHole = true;
            continue;
        }
        endsInHole = false;
        auto size = static_cast<std::size_t>(step.read);
        const void* const mark = end == StreamEnd::EndOfText ? std::memchr(block.data(), kEndOfText, size) : nullptr;
        if (mark) size = static_cast<std::size_t>(static_cast<const char*>(mark) - block.data());
        if (const Errno error = writeAll(to, block.data(), size)) return error;
        if (mark) return 0;
    }
    if (endsInHole) {
        const off_t length = ::lseek(to, 0, SEEK_CUR);
        if (length < 0 || ::ftruncate(to, length) != 0) return errno;
    }
    return 0;
}

bool copyFileReplacing(const std::string& workingFolder, std::string_view fromName, std::string_view toName,
                       const CallSite& where) {
    const std::string fromPath = hostPathOrStop(workingFolder, fromName, HostAction::OpenForReading, where);
    const std::string toPath = hostPathOrStop(workingFolder, toName, HostAction::OpenForAppending, where);
    auto source = openSource(fromPath, where);
    if (!source) return false;
    const auto& [from, length] = *source;
    const auto failure =
        replaceFile(toPath, [&, fd = from.get(), size = length](int to) { return streamInto(fd, to, size); });
    if (failure) stopForFailedReplace(*failure, where);
    return true;
}

bool appendTextOf(const std::string& workingFolder, std::string_view fromName, std::string_view toName,
                  const CallSite& where) {
    const std::string fromPath = hostPathOrStop(workingFolder, fromName, HostAction::OpenForReading, where);
    const std::string toPath = hostPathOrStop(workingFolder, toName, HostAction::OpenForAppending, where);
    const auto source = openSource(fromPath, where);
    // Created only when there is something to add.
    OpenedFile target = openForAppending(toPath, source.has_value());
    if (target.missing && !source) return false;
    if (target.fault != 0) fatalError(target.fault, where);
    UniqueFd to = std::move(target.fd);
    // The channels' rule: only a 0x1A among the last 128 bytes is written
    // over, so whatever was inserted after a mark further back stays.
    const off_t text = appendStart(to.get(), target.info.st_size, where);
    Errno error = 0;
    if (::lseek(to.get(), text, SEEK_SET) < 0) error = errno;
    if (!error && source) error = streamInto(source->first.get(), to.get(), source->second, StreamEnd::EndOfText);
    // When the copy failed, the part of fromName that got in is dropped.
    const off_t end = error ? text : ::lseek(to.get(), 0, SEEK_CUR);
    if (!error && end < 0) error = errno;
    if (::ftruncate(to.get(), error ? text : end) != 0 && !error) error = errno;
    if (const Errno closed = to.close(); closed != 0 && !error) error = closed;
    if (error) fatalError(hostErrorNumber(error, HostAction::Transfer), where);
    return source.has_value();
}

}  // namespace halvorin
