// The output of a channel open for appending that has not reached its file
// yet: at most 512 bytes, written at their place in the file when the buffer
// is full, at the close, and from a signal handler at any moment.
#pragma once

#include "base/fatal.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>
#include <sys/types.h>

namespace halvorin {

inline constexpr std::size_t kPendingLimit = 512;

// Invariant, for a signal handler that may write bytes[0, count) at offset
// at any moment (flushForSignal: one pwrite, no state changed):
// - bytes[0, count) are the bytes that belong at offset, and count <=
//   kPendingLimit;
// - count only grows after the new bytes are in place (a signal fence
//   between the copy and the store);
// - a flush clears count before it moves offset past what it wrote, so a
//   handler sees either the old bytes at the old offset or nothing.
// The same file therefore gets the same bytes whether or when a signal
// writes them again.
struct PendingOutput {
    std::array<char, kPendingLimit> bytes{};
    std::atomic<std::size_t> count{0};
    std::atomic<off_t> offset{0};

    static_assert(std::atomic<off_t>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free,
                  "the signal flush needs lock-free atomics");
};

// Writes the pending bytes at their offset and empties the buffer; the error
// number of a failure, or 0 (a write that takes only part is "Disk full").
int writePending(PendingOutput& out, int fd) noexcept;

// Adds bytes, writing the buffer out each time it fills; a failed write
// stops the run at `where`.
void appendPending(PendingOutput& out, int fd, std::string_view bytes, const CallSite& where);

// One line and its CR LF. A line that fits in what is left of the buffer
// goes in with one count update; the file sees the same writes either way.
void appendLine(PendingOutput& out, int fd, std::string_view text, const CallSite& where);

}  // namespace halvorin
