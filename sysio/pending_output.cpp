// The pending bytes of an appending channel, and their writes.
#include "sysio/pending_output.hpp"

#include "base/posix_file.hpp"
#include "sysio/host_errors.hpp"

#include <algorithm>
#include <cstring>

namespace halvorin {

int writePending(PendingOutput& out, int fd) noexcept {
    const std::size_t count = out.count.load();
    if (count == 0) return 0;
    const off_t offset = out.offset.load();
    // A failure leaves count and offset untouched, so the bytes stay pending and a later call
    // writes them again at the same place.
    if (const int error = pwriteAll(fd, out.bytes.data(), count, offset)) {
        return hostErrorNumber(error, HostAction::Transfer);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // With 512 bytes pending at 1000, a handler running between the two stores finds count 0 and
    // writes nothing; with the stores swapped it would put those bytes at 1512 as well.
    out.count.store(0);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    out.offset.store(offset + static_cast<off_t>(count));
    return 0;
}

void appendPending(PendingOutput& out, int fd, std::string_view bytes, const CallSite& where) {
    while (!bytes.empty()) {
        // A buffer that has just become full waits for the next byte. With 500 held and 20 to add,
        // 12 fill it, the next pass writes out 512, and the last 8 stay pending.
        if (out.count.load() == kPendingLimit) {
            if (const int error = writePending(out, fd)) fatalError(error, where);
        }
        const std::size_t count = out.count.load();
        const std::size_t taken = std::min(kPendingLimit - count, bytes.size());
        std::memcpy(out.bytes.data() + count, bytes.data(), taken);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        out.count.store(count + taken, std::memory_order_release);
        bytes.remove_prefix(taken);
    }
}

void appendLine(PendingOutput& out, int fd, std::string_view text, const CallSite& where) {
    const std::size_t count = out.count.load();
    // An empty buffer takes a line of 510 characters whole; one of 511 goes through appendPending.
    if (count + text.size() + 2 > kPendingLimit) {
        appendPending(out, fd, text, where);
        appendPending(out, fd, "\r\n", where);
        return;
    }
    char* const end = out.bytes.data() + count;
    std::memcpy(end, text.data(), text.size());
    std::memcpy(end + text.size(), "\r\n", 2);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    out.count.store(count + text.size() + 2, std::memory_order_release);
}

}  // namespace halvorin
