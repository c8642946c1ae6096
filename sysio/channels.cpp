// The channel table: opening, reading lines and numbers through a 64 KiB
// block, appending through 512 pending bytes, closing, and the signal flush.
#include "sysio/channels.hpp"

#include "base/posix_file.hpp"
#include "sysio/dos_path.hpp"
#include "sysio/host_errors.hpp"
#include "sysio/number_field.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace halvorin {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kPendingLimit = 512;
constexpr std::size_t kLongestLine = 32766;
constexpr off_t kTailLooked = 128;
constexpr char kEndOfText = 0x1A;

static_assert(std::atomic<off_t>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the signal flush needs lock-free atomics");

enum class Mode { Free, Reading, Appending };

bool isLineByte(char c) { return c == '\r' || c == '\n' || c == '\0' || c == kEndOfText; }

// The length of the leading run of bytes that need no attention while a line
// is taken: everything but CR, LF, NUL and 0x1A. Sixteen bytes to a step: a
// step without a byte below 0x1B holds none of them, and in a step with one
// (a TAB, say) the bytes before the first are ordinary.
#if defined(__SSE2__)
std::size_t ordinaryRun(std::string_view bytes) {
    const __m128i limit = _mm_set1_epi8(kEndOfText);
    std::size_t i = 0;
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        // Bytes at most 0x1A: the unsigned minimum with 0x1A equals them.
        auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v)));
        while (low != 0) {
            const std::size_t k = i + static_cast<std::size_t>(std::countr_zero(low));
            if (isLineByte(bytes[k])) return k;
            low &= low - 1;
        }
    }
    for (; i < bytes.size(); ++i) {
        if (isLineByte(bytes[i])) return i;
    }
    return bytes.size();
}
#else
std::size_t ordinaryRun(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (isLineByte(bytes[i])) return i;
    }
    return bytes.size();
}
#endif

// The read block of a channel open for reading.
class InputBlock {
public:
    bool allocate() {
        if (!data_) data_.reset(new (std::nothrow) char[kBlockSize]);
        begin_ = end_ = 0;
        return data_ != nullptr;
    }
    // The buffered bytes; read from the file when none are left. Empty at
    // the end of the file.
    std::string_view bytes(int fd, const CallSite& where) {
        if (begin_ == end_) refill(fd, where);
        return {data_.get() + begin_, end_ - begin_};
    }
    void consume(std::size_t count) { begin_ += count; }

private:
    void refill(int fd, const CallSite& where) {
        begin_ = end_ = 0;
        const ssize_t got = readSome(fd, data_.get(), kBlockSize);
        if (got < 0) fatalError(hostErrorNumber(errno, HostAction::Transfer), where);
        end_ = static_cast<std::size_t>(got);
    }

    std::unique_ptr<char[]> data_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The output of a channel open for appending that has not reached the file.
// A signal handler may write bytes[0, count) at offset at any moment, so
// count only grows after the bytes are in place, and a flush clears count
// before it moves offset.
struct PendingOutput {
    std::array<char, kPendingLimit> bytes{};
    std::atomic<std::size_t> count{0};
    std::atomic<off_t> offset{0};
};

// Writes the pending bytes at their offset; the error number, or 0.
int writePending(PendingOutput& out, int fd) noexcept {
    const std::size_t count = out.count.load();
    if (count == 0) return 0;
    const off_t offset = out.offset.load();
    // A write that takes only part of the bytes is a full disk.
    if (const int error = pwriteAll(fd, out.bytes.data(), count, offset)) {
        return hostErrorNumber(error, HostAction::Transfer);
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    out.count.store(0);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    out.offset.store(offset + static_cast<off_t>(count));
    return 0;
}

void appendPending(PendingOutput& out, int fd, std::string_view bytes, const CallSite& where) {
    while (!bytes.empty()) {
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

// One line and its CR LF. A line that fits in what is left of the pending
// bytes goes in with one count update; the file sees the same writes either way.
void appendLine(PendingOutput& out, int fd, std::string_view text, const CallSite& where) {
    const std::size_t count = out.count.load();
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

// Where appending starts: the first 0x1A among the last 128 bytes, or the
// end. The file is cut there, so nothing that stood after the 0x1A is left
// behind what is written over it.
off_t writeStart(int fd, const struct stat& info, const CallSite& where) {
    if (info.st_size <= 0) return 0;
    const off_t looked = std::min(info.st_size, kTailLooked);
    std::array<char, kTailLooked> tail{};
    const ssize_t got = preadSome(fd, tail.data(), static_cast<std::size_t>(looked), info.st_size - looked);
    if (got < 0) fatalError(hostErrorNumber(errno, HostAction::Transfer), where);
    const char* const begin = tail.data();
    const char* const end = begin + got;
    const char* const mark = std::find(begin, end, kEndOfText);
    if (mark == end) return info.st_size;
    const off_t start = info.st_size - looked + (mark - begin);
    if (::ftruncate(fd, start) != 0) fatalError(hostErrorNumber(errno, HostAction::Transfer), where);
    return start;
}

}  // namespace

struct ChannelSlot {
    std::atomic<int> fd{-1};
    std::atomic<Mode> mode{Mode::Free};
    std::string fullPath;
    // The file itself, whatever name reached it: a link, ".." or a folder
    // that is a link all lead to the same device and inode.
    dev_t device = 0;
    ino_t inode = 0;
    bool endState = false;  // reading: the end of the text was found
    InputBlock input;
    PendingOutput output;
};

namespace {

// The next byte of the text, not consumed; -1 at the end of the text, which
// is no byte left or a 0x1A. Finding the end sets the end state for good.
int peekText(ChannelSlot& slot, const CallSite& where) {
    if (slot.endState) return -1;
    const std::string_view bytes = slot.input.bytes(slot.fd.load(), where);
    if (bytes.empty() || bytes.front() == kEndOfText) {
        slot.endState = true;
        return -1;
    }
    return static_cast<unsigned char>(bytes.front());
}

void consumeByte(ChannelSlot& slot) { slot.input.consume(1); }

void addToLine(std::string& line, std::string_view bytes, const CallSite& where) {
    if (line.size() + bytes.size() > kLongestLine) fatalError(IllegalFunctionCall, where);
    line.append(bytes);
}

// The common line, ordinary bytes and a CR LF all in the block, taken into
// line in one step as the general path below would take it. False, with
// nothing taken, for any other line.
bool takeWholeLine(ChannelSlot& slot, std::string& line, const CallSite& where) {
    if (slot.endState) return false;
    const std::string_view bytes = slot.input.bytes(slot.fd.load(), where);
    const std::size_t run = ordinaryRun(bytes);
    if (run + 1 >= bytes.size() || bytes[run] != '\r' || bytes[run + 1] != '\n') return false;
    if (run > kLongestLine) fatalError(IllegalFunctionCall, where);
    line.clear();
    line.append(bytes.data(), run);
    slot.input.consume(run + 2);
    return true;
}

// The bytes of one line: a CR ends it (with one LF after it) unless it comes
// right after an LF of the line; LFs stay in the line, NULs are dropped.
void takeLine(ChannelSlot& slot, std::string& line, const CallSite& where) {
    line.clear();
    if (takeWholeLine(slot, line, where)) return;
    bool afterLineFeed = false;
    while (!slot.endState) {
        const std::string_view bytes = slot.input.bytes(slot.fd.load(), where);
        if (bytes.empty()) {
            slot.endState = true;
            break;
        }
        const std::size_t run = ordinaryRun(bytes);
        if (run > 0) {
            addToLine(line, bytes.substr(0, run), where);
            slot.input.consume(run);
            afterLineFeed = false;
            continue;
        }
        const char c = bytes.front();
        if (c == kEndOfText) {
            slot.endState = true;
            break;
        }
        consumeByte(slot);
        if (c == '\0') continue;
        if (c == '\n' || afterLineFeed) {
            addToLine(line, std::string_view(&c, 1), where);
            afterLineFeed = c == '\n';
            continue;
        }
        if (peekText(slot, where) == '\n') consumeByte(slot);
        return;
    }
}

void skipBlanks(ChannelSlot& slot, const CallSite& where) {
    while (peekText(slot, where) == ' ') consumeByte(slot);
}

void skipLineEnd(ChannelSlot& slot, const CallSite& where) {
    consumeByte(slot);  // the CR
    if (peekText(slot, where) == '\n') consumeByte(slot);
}

// Takes a number field into `field` and returns the byte that ended it (a
// comma, a blank or a CR, not consumed) or -1 for the end of the text. Only
// what the conversion looks at is kept: leading TABs and LFs are dropped and
// the field is cut after the longest number.
int takeField(ChannelSlot& slot, std::string& field, const CallSite& where) {
    bool afterLineFeed = false;
    for (;;) {
        const int c = peekText(slot, where);
        if (c < 0 || c == ',' || c == ' ') return c;
        if (c == '\r' && !afterLineFeed) return c;
        consumeByte(slot);
        if (c == '\0') continue;
        afterLineFeed = c == '\n';
        if (c == '\r') continue;
        if (field.empty() && (c == '\n' || c == '\t')) continue;
        if (field.size() < kLongestNumber) field += static_cast<char>(c);
    }
}

void finishField(ChannelSlot& slot, int ender, const CallSite& where) {
    if (ender == ',') consumeByte(slot);
    if (ender == '\r') skipLineEnd(slot, where);
    if (ender != ' ') return;
    skipBlanks(slot, where);
    const int next = peekText(slot, where);
    if (next == ',') consumeByte(slot);
    if (next == '\r') skipLineEnd(slot, where);
}

// Writes what is pending, frees the slot and closes its file; the number of
// the first failure, or 0. The slot is free in either case.
int closeSlot(ChannelSlot& slot) noexcept {
    const int fd = slot.fd.load();
    if (fd < 0) return 0;
    int error = slot.mode.load() == Mode::Appending ? writePending(slot.output, fd) : 0;
    slot.fd.store(-1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.mode.store(Mode::Free);
    slot.output.count.store(0);
    slot.fullPath.clear();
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
    ChannelSlot& slot = slots_[static_cast<std::size_t>(channel - 1)];
    return slot.fd.load() >= 0 ? &slot : nullptr;
}

ChannelSlot& Channels::readingSlot(int channel, const CallSite& where) {
    ChannelSlot* const slot = openSlot(channel);
    if (!slot) fatalError(BadFileNameOrNumber, where);
    if (slot->mode.load() != Mode::Reading) fatalError(InputPastEndOfFile, where);
    return *slot;
}

ChannelSlot& Channels::freeSlot(int channel, const CallSite& where) {
    if (channel < 1 || channel > kLastChannel) fatalError(BadFileNameOrNumber, where);
    if (openSlot(channel)) fatalError(FileAlreadyOpen, where);
    return slots_[static_cast<std::size_t>(channel - 1)];
}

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
    ChannelSlot& slot = freeSlot(channel, where);
    if (!slot.input.allocate()) fatalError(OutOfMemory, where);
    const PathResult host = findOnHost(workingFolder_, fullPath, HostAction::OpenForReading);
    if (host.fault != 0) fatalError(host.fault, where);
    const OpenedFile file = openForReading(host.path);
    if (file.fault != 0) fatalError(file.fault, where);
    UniqueFd fd(file.fd);
    // Several channels may read one file, but none may read the file that
    // another is appending to: the working file read into itself would grow
    // for ever.
    if (isOpenElsewhere(file.info, true)) fatalError(FileAlreadyOpen, where);
    slot.fullPath = std::move(fullPath);
    slot.device = file.info.st_dev;
    slot.inode = file.info.st_ino;
    slot.endState = false;
    slot.mode.store(Mode::Reading);
    slot.fd.store(fd.release());
}

void Channels::openAppend(std::string_view name, int channel, const CallSite& where) {
    std::string fullPath = fullPathOf(name, where);
    ChannelSlot& slot = freeSlot(channel, where);
    for (int other = 1; other <= kLastChannel; ++other) {
        const ChannelSlot* const open = openSlot(other);
        if (open && open->fullPath == fullPath) fatalError(FileAlreadyOpen, where);
    }
    const PathResult host = findOnHost(workingFolder_, fullPath, HostAction::OpenForAppending);
    if (host.fault != 0) fatalError(host.fault, where);
    const OpenedFile file = openForAppending(host.path);
    if (file.fault != 0) fatalError(file.fault, where);
    UniqueFd fd(file.fd);
    // A file open on another channel exists already, so the open above
    // created nothing.
    if (isOpenElsewhere(file.info, false)) fatalError(FileAlreadyOpen, where);
    const off_t start = writeStart(fd.get(), file.info, where);
    slot.fullPath = std::move(fullPath);
    slot.device = file.info.st_dev;
    slot.inode = file.info.st_ino;
    slot.output.count.store(0);
    slot.output.offset.store(start);
    slot.mode.store(Mode::Appending);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.fd.store(fd.release());
}

float Channels::readNumber(int channel, const CallSite& where) {
    ChannelSlot& slot = readingSlot(channel, where);
    skipBlanks(slot, where);
    if (peekText(slot, where) < 0) fatalError(InputPastEndOfFile, where);
    std::string field;
    const int ender = takeField(slot, field, where);
    finishField(slot, ender, where);
    return fieldToNumber(field, where);
}

std::string Channels::readLine(int channel, const CallSite& where) {
    ChannelSlot& slot = readingSlot(channel, where);
    std::string line;
    // Most lines end with CR LF inside the block: taken before anything else.
    if (takeWholeLine(slot, line, where)) return line;
    if (peekText(slot, where) < 0) fatalError(InputPastEndOfFile, where);
    try {
        takeLine(slot, line, where);
    } catch (const std::bad_alloc&) {
        fatalError(OutOfStringSpace, where);
    }
    return line;
}

int Channels::atEnd(int channel, const CallSite& where) {
    ChannelSlot* const slot = openSlot(channel);
    if (!slot) fatalError(BadFileNameOrNumber, where);
    if (slot->mode.load() != Mode::Reading) fatalError(BadFileMode, where);
    return peekText(*slot, where) < 0 ? -1 : 0;
}

void Channels::writeLine(int channel, std::string_view text, const CallSite& where) {
    ChannelSlot* const slot = openSlot(channel);
    if (!slot) fatalError(BadFileNameOrNumber, where);
    if (slot->mode.load() != Mode::Appending) fatalError(BadFileMode, where);
    appendLine(slot->output, slot->fd.load(), text, where);
}

void Channels::copyLines(int from, int to, const CallSite& where) {
    ChannelSlot& in = readingSlot(from, where);
    ChannelSlot* const out = openSlot(to);
    if (!out) fatalError(BadFileNameOrNumber, where);
    if (out->mode.load() != Mode::Appending) fatalError(BadFileMode, where);
    const int outFd = out->fd.load();
    std::string line;
    while (peekText(in, where) >= 0) {
        // A run of whole lines, each ordinary bytes then CR LF, is already
        // in the form it is written in.
        const std::string_view bytes = in.input.bytes(in.fd.load(), where);
        std::size_t end = 0;
        for (;;) {
            const std::string_view rest = bytes.substr(end);
            const std::size_t run = ordinaryRun(rest);
            if (run + 1 >= rest.size() || rest[run] != '\r' || rest[run + 1] != '\n') break;
            if (run > kLongestLine) break;  // refused below, after the lines before it
            end += run + 2;
        }
        if (end > 0) {
            appendPending(out->output, outFd, bytes.substr(0, end), where);
            in.input.consume(end);
            continue;
        }
        try {
            takeLine(in, line, where);
        } catch (const std::bad_alloc&) {
            fatalError(OutOfStringSpace, where);
        }
        appendLine(out->output, outFd, line, where);
    }
}

void Channels::closeChannel(int channel, const CallSite& where) {
    ChannelSlot* const slot = openSlot(channel);
    if (!slot) return;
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
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, slot.output.bytes.data(), count, slot.output.offset.load());
    }
}

}  // namespace halvorin
