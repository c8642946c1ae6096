// The channel table: sequential text files open on channels 1 to 255 for
// reading (lines and numbers) or appending (lines), in the DOS text convention.
#pragma once

#include "base/fatal.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace halvorin {

struct ChannelSlot;  // one channel's state, defined in channels.cpp

// One instance, owned by the program. Names are DOS names (see dos_path.hpp)
// under the working folder, which is the root of drive C:. Every failure
// stops the run through fatalError with the caller's place.
class Channels {
public:
    static constexpr int kLastChannel = 255;

    explicit Channels(std::string workingFolder);
    ~Channels();  // closes every channel as closeAll does
    Channels(const Channels&) = delete;
    Channels& operator=(const Channels&) = delete;

    // Opens an existing regular file for reading at its first byte. The same
    // file may be open for reading on several channels, but not while another
    // channel appends to it ("File already open"), by whatever name.
    void openInput(std::string_view name, int channel, const CallSite& where = CallSite::current());
    // Opens or creates a regular file of exactly the formed name for
    // appending, never through a symbolic link. Writing starts at the first
    // 0x1A among the file's last 128 bytes, or at its end; the file is cut at
    // that 0x1A, so the bytes after it never follow what is written.
    // A file open on any other channel, by whatever name, is "File already open".
    void openAppend(std::string_view name, int channel, const CallSite& where = CallSite::current());

    // The text rules are TextReader's (text_reader.hpp).
    float readNumber(int channel, const CallSite& where = CallSite::current());
    std::string readLine(int channel, const CallSite& where = CallSite::current());
    // atEnd and writeLine are kept beside copyLines as its reference: the
    // program copies with copyLines alone, and copy_lines_test checks that a
    // loop of atEnd, readLine and writeLine gives the same bytes, writes and
    // failures (the fuzz target and the tests use them too).
    int atEnd(int channel, const CallSite& where = CallSite::current());  // -1 true, 0 false
    void writeLine(int channel, std::string_view text, const CallSite& where = CallSite::current());
    // Every line left on channel `from` written to channel `to`, with the
    // same bytes, writes and failures as a loop of atEnd, readLine and
    // writeLine; lines that end with CR LF inside the read block go across
    // without being taken out one by one.
    void copyLines(int from, int to, const CallSite& where = CallSite::current());
    // Writes what is pending and frees the channel; a channel that is not open
    // is left alone. The channel is free even when the last write fails.
    void closeChannel(int channel, const CallSite& where = CallSite::current());

    // Channels opened for reading from now on give at most `bytes` of their
    // file (a hole counts one byte); a read past that throws InputTooLarge.
    // Nothing: no bound, as a run starts.
    void boundInputs(std::optional<std::uint64_t> bytes) { inputBound_ = bytes; }

    // The end-of-run action: closes every open channel as closeChannel does
    // and ignores failures, so the end of the run always completes.
    void closeAll() noexcept;
    // Writes the pending output of every appending channel to its file, from
    // a signal handler: only pwrite, no allocation, no locks; changes no state
    // (see the invariant in pending_output.hpp).
    void flushForSignal() noexcept;

private:
    ChannelSlot* openSlot(int channel);  // nullptr when out of range or free
    ChannelSlot& readingSlot(int channel, const CallSite& where);
    ChannelSlot& freeSlot(int channel, const CallSite& where);
    // Whether the file of `info` (its device and inode) is open on a channel;
    // with appendingOnly, on a channel open for appending.
    bool isOpenElsewhere(const struct stat& info, bool appendingOnly);

    std::string workingFolder_;
    std::unique_ptr<ChannelSlot[]> slots_;  // slots_[channel - 1]
    std::optional<std::uint64_t> inputBound_;
};

}  // namespace halvorin
