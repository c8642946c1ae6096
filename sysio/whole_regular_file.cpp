// The size is taken from fstat and one byte more than it is asked for, so a
// file that grows while it is read is still held to the bound.
#include "sysio/whole_regular_file.hpp"

#include "base/posix_file.hpp"
#include "sysio/host_errors.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace halvorin {

// Opens the file once, turns a refused open into a problem, then reads from that same descriptor
// until a read gives no bytes. The size from fstat turns a large file away early and sets the
// first buffer; the loop holds the bytes that really arrive to the limit again. An empty file and
// a failure both leave bytes empty, so only ok() tells them apart.
WholeRegularFile readWholeRegularFile(const std::string& hostPath, std::size_t limit, Links links) {
    WholeRegularFile file;
    const int flags = links == Links::Refuse ? O_RDONLY | O_NOFOLLOW : O_RDONLY;
    const RegularFile opened = openRegularFile(hostPath, flags);
    switch (opened.refusal) {
    case RegularFile::Refusal::None:
        break;
    case RegularFile::Refusal::NotRegular:
        file.problem = WholeRegularFile::Problem::NotRegular;
        return file;
    case RegularFile::Refusal::Open:
        // O_NOFOLLOW makes the open of a link fail with ELOOP; when links are followed, ELOOP
        // means a loop of links and stays a failure.
        if (opened.error == ELOOP && links == Links::Refuse) {
            file.problem = WholeRegularFile::Problem::NotRegular;
            return file;
        }
        file.problem = WholeRegularFile::Problem::Failed;
        file.fault = hostErrorNumber(opened.error, HostAction::OpenForReading);
        return file;
    case RegularFile::Refusal::Status:
        file.problem = WholeRegularFile::Problem::Failed;
        file.fault = hostErrorNumber(opened.error, HostAction::Transfer);
        return file;
    }
    file.size = static_cast<std::uintmax_t>(std::max<off_t>(opened.info.st_size, 0));
    if (file.size > limit) {
        file.problem = WholeRegularFile::Problem::TooLarge;
        return file;
    }
    file.bytes.resize(static_cast<std::size_t>(file.size) + 1);
    std::size_t got = 0;
    for (;;) {
        // A full buffer means more bytes came than fstat told. With limit 100 and size 10, 11
        // bytes fill it and it grows, to 101 at most; 101 bytes read prove the file too large.
        if (got == file.bytes.size()) {
            if (got > limit) {
                file.problem = WholeRegularFile::Problem::TooLarge;
                // This is limit + 1, the count read so far, which may be less than the file's
                // length.
                file.size = got;
                file.bytes.clear();
                return file;
            }
            file.bytes.resize(std::min(limit + 1, got + kFileBlockSize));
        }
        const ssize_t n = readSome(opened.fd.get(), file.bytes.data() + got, file.bytes.size() - got);
        if (n < 0) {
            file.problem = WholeRegularFile::Problem::Failed;
            file.fault = hostErrorNumber(errno, HostAction::Transfer);
            file.bytes.clear();
            return file;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    file.bytes.resize(got);
    file.size = got;
    return file;
}

}  // namespace halvorin
