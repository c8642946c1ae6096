// Reading a regular file by its data: the holes of a sparse file (runs of
// NULs the file system keeps no blocks for) are passed over with SEEK_DATA
// and SEEK_HOLE instead of being read, so a file costs what its data costs,
// whatever its length.
#pragma once

#include "sysio/text_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <sys/types.h>

namespace halvorin {

// Sequential reads of one open regular file from its descriptor's offset,
// up to `limit` bytes of the file. Each step is either data read into the
// caller's block or a hole passed over. The reads keep their own offset and
// leave the descriptor's wherever the hole look-ups put it.
class FileData {
public:
    struct Step {
        ssize_t read = 0;  // data bytes put in the block; -1 with errno set on a failed read
        off_t hole = 0;    // bytes of a hole passed over (NULs, none read)
        bool atEnd() const { return read == 0 && hole == 0; }
    };

    explicit FileData(int fd, off_t limit = std::numeric_limits<off_t>::max());
    // The next step; at the end of the file (or the limit), neither data nor a hole.
    Step next(char* block, std::size_t size);

private:
    void findHole();

    int fd_;
    off_t offset_ = 0;
    off_t end_;                // the offset the reads stop at (the limit)
    off_t holeAt_ = 0;         // where the next hole begins, once looked up
    bool holeKnown_ = false;
    bool holesSeen_ = true;    // false where the file system cannot tell holes
};

// A text reader's source over an open regular file: data as it is, and each
// hole as one NUL, which the text rules read exactly as they read a run of
// NULs (every rule drops or stops at a NUL alike, however many follow).
// With `bound`, a file that gives more than that many bytes so (a hole
// counts one) throws InputTooLarge from the read past it. A failed read
// stops the run (fatalError at the caller's place).
TextReader::Source textSourceOf(int fd, std::uint64_t bound = std::numeric_limits<std::uint64_t>::max());

// A bounded text source met more than its bound: nothing past it was read.
class InputTooLarge : public std::exception {
public:
    explicit InputTooLarge(std::uint64_t bound) : bound_(bound) {}
    std::uint64_t bound() const { return bound_; }
    const char* what() const noexcept override { return "too large"; }

private:
    std::uint64_t bound_;
};

}  // namespace halvorin
