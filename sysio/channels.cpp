// The channel table: opening, reading through each channel's TextReader,
// appending through its PendingOutput, closing, and the signal flush.
#include "sysio/channels.hpp"

#include "base/posix_file.hpp"
#include "sysio/append_start.hpp"
#include "sysio/dos_path.hpp"
#include "sysio/file_data.hpp"
#include "sysio/host_errors.hpp"
#include "sysio/pending_output.hpp"
#include "sysio/text_reader.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace halvorin {

namespace {

// Keeps the state of the numbered channels in a fixed array of slots, where a descriptor of 0 or
// more is what marks a slot open. An open runs its checks first and stores the descriptor last; a
// close writes out pending text, then clears the descriptor before the rest. That order matters
// because flushForSignal may interrupt the other methods at any point and reads the same slots.
// Reading and appending calls first look up the slot and check its mode, then hand the work to the
// slot's reader or pending output.
static_assert(std::atomic<int>::is_always_lock_free, "the signal flush needs lock-free atomics");

enum class Mode { Free, Reading, Appending };

}  // namespace

// The descriptor and mode are atomic because the signal flush reads them. The path, device and
// inode are used by ordinary code only, to recognise a file that is already open.
struct ChannelSlot {
    std::atomic<int> fd{-1};
    std::atomic<Mode> mode{Mode::Free};
    std::string fullPath;
    // The file itself, whatever name reached it: a link, ".." or a folder
    // that is a link all lead to the same device and inode.
    dev_t device = 0;
    ino_t inode = 0;
    TextReader input;
    PendingOutput output;
};

namespace {

// Writes what is pending, frees the slot and closes its file; the number of
// the first failure, or 0. The slot is free in either case.
int closeSlot(ChannelSlot& slot) noexcept {
    const int fd = slot.fd.load();
    if (fd < 0) return 0;
    // Written while the descriptor is still in the slot, so a signal arriving during this write
    // still finds the pending text.
    int error = slot.mode.load() == Mode::Appending ? writePending(slot.output, fd) : 0;
    // Cleared before the mode and count, and before close: a flush from here on skips the slot and
    // cannot write to a descriptor number that is closed or reused.
    slot.fd.store(-1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.mode.store(Mode::Free);
    slot.output.count.store(0);
    slot.fullPath.clear();
    // A failed write keeps precedence: if both the write and the close fail, the write's number is
    // returned. EINTR from close does not count as a failure, and the close is not tried again.
    if (::close(fd) != 0 && errno != EINTR && error == 0) error = hostErrorNumber(errno, HostAction::Transfer);
    return error;
}

}  // namespace

Channels::Channels(std::string workingFolder)
    : workingFolder_(std::move(workingFolder)),
      slots_(std::make_unique<ChannelSlot[]>(static_cast<std::size_t>(kLastChannel))) {}

Channels::~Channels() { closeAll(); }

ChannelSlot* Channels::openSlot(int channel) {
    if (channel < 1 || channel > kLastChannel) return nullptr;
    // Channel 1 is slots_[0] and channel 255 is slots_[254].
    ChannelSlot& slot = slots_[static_cast<std::size_t>(channel - 1)];
    return slot.fd.load() >= 0 ? &slot : nullptr;
}

ChannelSlot& Channels::readingSlot(int channel, const CallSite& where) {
    ChannelSlot* const slot = openSlot(channel);
    if (!slot) fatalError(BadFileNameOrNumber, where);
    // Reading from an appending channel is reported as input past the end, whereas atEnd reports
    // the same mismatch as a bad file mode.
    if (slot->mode.load() != Mode::Reading) fatalError(InputPastEndOfFile, where);
    return *slot;
}

ChannelSlot& Channels::freeSlot(int channel, const CallSite& where) {
    if (channel < 1 || channel > kLastChannel) fatalError(BadFileNameOrNumber, where);
    if (openSlot(channel)) fatalError(FileAlreadyOpen, where);
    return slots_[static_cast<std::size_t>(channel - 1)];
}

// The channel being opened needs no exception here: its own slot is still free, so the loop skips
// it.
bool Channels::isOpenElsewhere(const struct stat& info, bool appendingOnly) {
    for (int other = 1; other <= kLastChannel; ++other) {
        const ChannelSlot* const open = openSlot(other);
        if (!open || (appendingOnly && open->mode.load() != Mode::Appending)) continue;
        if (open->device == info.st_dev && open->inode == info.st_ino) return true;
    }
    return false;
}

void Channels::openInput(std::string_view name, int channel, const CallSite& where) {
    std::string fullPath = fullPathOf(name, where);
    // The channel is checked before the disk is looked at, so naming a missing file on a channel
    // in use gives "File already open".
    ChannelSlot& slot = freeSlot(channel, where);
    if (!slot.input.allocate()) fatalError(OutOfMemory, where);
    const PathResult host = findOnHost(workingFolder_, fullPath, HostAction::OpenForReading);
    if (host.fault != 0) fatalError(host.fault, where);
    OpenedFile file = openForReading(host.path);
    if (file.fault != 0) fatalError(file.fault, where);
    UniqueFd fd = std::move(file.fd);
    // Several channels may read one file, but none may read the file that
    // another is appending to: the working file read into itself would grow
    // for ever.
    if (isOpenElsewhere(file.info, true)) fatalError(FileAlreadyOpen, where);
    // The checks are over, so a refused open never gets this far and leaves the slot free.
    slot.fullPath = std::move(fullPath);
    slot.device = file.info.st_dev;
    slot.inode = file.info.st_ino;
    slot.input.begin(inputBound_ ? textSourceOf(fd.get(), *inputBound_) : textSourceOf(fd.get()));
    slot.mode.store(Mode::Reading);
    slot.fd.store(fd.release());
}

void Channels::openAppend(std::string_view name, int channel, const CallSite& where) {
    std::string fullPath = fullPathOf(name, where);
    ChannelSlot& slot = freeSlot(channel, where);
    // Catches a repeated name before the host is touched. With TEMP.POV open on channel 2, opening
    // temp.pov on channel 3 forms the same full path and stops here.
    for (int other = 1; other <= kLastChannel; ++other) {
        const ChannelSlot* const open = openSlot(other);
        if (open && open->fullPath == fullPath) fatalError(FileAlreadyOpen, where);
    }
    const PathResult host = findOnHost(workingFolder_, fullPath, HostAction::OpenForAppending);
    if (host.fault != 0) fatalError(host.fault, where);
    OpenedFile file = openForAppending(host.path);
    if (file.fault != 0) fatalError(file.fault, where);
    UniqueFd fd = std::move(file.fd);
    // A file open on another channel exists already, so the open above
    // created nothing.
    if (isOpenElsewhere(file.info, false)) fatalError(FileAlreadyOpen, where);
    // Must follow the check above: this call may cut the file, which would take text away from
    // another channel still using it.
    const off_t start = appendStart(fd.get(), file.info.st_size, where);
    slot.fullPath = std::move(fullPath);
    slot.device = file.info.st_dev;
    slot.inode = file.info.st_ino;
    // Count, offset and mode are set while the descriptor is still -1. A signal in between skips
    // the slot; with the descriptor stored first, it could write at the offset of an earlier file.
    slot.output.count.store(0);
    slot.output.offset.store(start);
    slot.mode.store(Mode::Appending);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.fd.store(fd.release());
}

float Channels::readNumber(int channel, const CallSite& where) {
    return readingSlot(channel, where).input.readNumber(where);
}

std::string Channels::readLine(int channel, const CallSite& where) {
    return readingSlot(channel, where).input.readLine(where);
}

int Channels::atEnd(int channel, const CallSite& where) {
    ChannelSlot* const slot = openSlot(channel);
    if (!slot) fatalError(BadFileNameOrNumber, where);
    if (slot->mode.load() != Mode::Reading) fatalError(BadFileMode, where);
    return slot->input.atEnd(where) ? -1 : 0;
}

void Channels::writeLine(int channel, std::string_view text, const CallSite& where) {
    ChannelSlot* const slot = openSlot(channel);
    if (!slot) fatalError(BadFileNameOrNumber, where);
    if (slot->mode.load() != Mode::Appending) fatalError(BadFileMode, where);
    appendLine(slot->output, slot->fd.load(), text, where);
}

void Channels::copyLines(int from, int to, const CallSite& where) {
    ChannelSlot& in = readingSlot(from, where);
    // The source is checked first, then the target. With the same reading channel given for both,
    // the source passes and the target stops with a bad file mode.
    ChannelSlot* const out = openSlot(to);
    if (!out) fatalError(BadFileNameOrNumber, where);
    if (out->mode.load() != Mode::Appending) fatalError(BadFileMode, where);
    const int outFd = out->fd.load();
    in.input.copyLines(
        [&](std::string_view bytes, bool addLineEnd) {
            if (addLineEnd) {
                appendLine(out->output, outFd, bytes, where);
            } else {
                appendPending(out->output, outFd, bytes, where);
            }
            return true;
        },
        where);
}

void Channels::closeChannel(int channel, const CallSite& where) {
    ChannelSlot* const slot = openSlot(channel);
    if (!slot) return;
    // The slot is already free when this stops the run, so the closeAll at the run's end does not
    // meet the channel again.
    if (const int error = closeSlot(*slot)) fatalError(error, where);
}

void Channels::closeAll() noexcept {
    for (int channel = 1; channel <= kLastChannel; ++channel) {
        if (ChannelSlot* const slot = openSlot(channel)) closeSlot(*slot);
    }
}

void Channels::flushForSignal() noexcept {
    for (int channel = 1; channel <= kLastChannel; ++channel) {
        const ChannelSlot& slot = slots_[static_cast<std::size_t>(channel - 1)];
        const int fd = slot.fd.load();
        if (fd < 0 || slot.mode.load() != Mode::Appending) continue;
        const std::size_t count = slot.output.count.load();
        if (count == 0) continue;
        // Writes at an explicit offset and leaves count and offset alone, so a repeated flush puts
        // the same bytes in the same place: 40 bytes pending at offset 1000 fill 1000 to 1039 each
        // time.
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, slot.output.bytes.data(), count, slot.output.offset.load());
    }
}

}  // namespace halvorin
