// A whole regular file read into memory within a bound: the one open of a
// regular file (openRegularFile: it never waits, and only a regular file is
// kept), then at most `limit` bytes. For the files the preview reads at once: snippets,
// templates, scenes, cached pictures and POV-Ray's picture. A FIFO, a
// device (a link to /dev/tty or /dev/zero) or a folder is never read, and
// a file larger than the bound is refused before a byte of it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvorin {

// Whether a symbolic link is followed; a link refused is "not regular".
enum class Links { Follow, Refuse };

struct WholeRegularFile {
    enum class Problem {
        None,
        NotRegular,  // a folder, FIFO, device or socket (or a link, when refused)
        TooLarge,    // more than the limit; `size` says how much
        Failed,      // the open or a read failed; `fault` is its error number
                     // (host_errors.hpp), FileNotFound for a missing file
    };
    Problem problem = Problem::None;
    int fault = 0;
    std::uintmax_t size = 0;
    std::string bytes;

    bool ok() const { return problem == Problem::None; }
};

WholeRegularFile readWholeRegularFile(const std::string& hostPath, std::size_t limit,
                                      Links links = Links::Follow);

}  // namespace halvorin
