// The write position of an append: the end-of-text mark in the file's tail.
#include "sysio/append_start.hpp"

#include "base/posix_file.hpp"
#include "sysio/host_errors.hpp"
#include "sysio/text_reader.hpp"  // kEndOfText

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

namespace halvorin {

// Finds where added text begins by reading at most the last 128 bytes of the file. appendPosition
// only looks, while appendStart relies on its answer and cuts the file when the mark stands before
// the end.
off_t appendPosition(int fd, off_t size, const CallSite& where) {
    if (size <= 0) return 0;
    const off_t looked = std::min(size, kTailLooked);
    std::array<char, kTailLooked> tail{};
    const ssize_t got = preadSome(fd, tail.data(), static_cast<std::size_t>(looked), size - looked);
    if (got < 0) fatalError(hostErrorNumber(errno, HostAction::Transfer), where);
    const char* const begin = tail.data();
    const char* const end = begin + got;
    const char* const mark = std::find(begin, end, kEndOfText);
    // In a 300-byte file the tail starts at 172, so a mark at index 100 of the tail gives 272.
    return mark == end ? size : size - looked + (mark - begin);
}

off_t appendStart(int fd, off_t size, const CallSite& where) {
    const off_t start = appendPosition(fd, size, where);
    if (start != size && ::ftruncate(fd, start) != 0) fatalError(hostErrorNumber(errno, HostAction::Transfer), where);
    return start;
}

}  // namespace halvorin
