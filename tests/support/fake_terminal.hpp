// A terminal for unit tests of the console: input given with the time it
// arrives, every byte written kept, and a clock that moves only when the
// console waits or sleeps. Nothing touches the process's descriptors.
#pragma once

#include "console/terminal_port.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace halvorin {

class FakeTerminal final : public TerminalPort {
public:
    // Both ends are terminals of 25 rows and 80 columns unless a test says
    // otherwise; the input ends once everything given has been read.
    bool inputTty = true;
    bool outputTty = true;
    std::optional<TerminalSize> shownSize = TerminalSize{25, 80};
    bool endsAfterLastInput = true;

    std::string output;  // every byte written to the output
    int writes = 0;      // the writes that brought them
    std::string errors;  // every byte written to standard error
    std::string restore;  // the restore bytes the console prepared for a signal
    bool raw = false;
    int rawEntries = 0;
    std::int64_t now = 1000;
    bool resized = false;
    bool continued = false;

    // Bytes that arrive at the given time (now when none is given).
    void type(std::string_view bytes, std::int64_t atMs) {
        arrivals_.push_back({atMs, std::string(bytes)});
        std::stable_sort(arrivals_.begin(), arrivals_.end(),
                         [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    }
    void type(std::string_view bytes) { type(bytes, now); }
    // Bytes given and not read yet.
    std::size_t unread() const {
        std::size_t n = 0;
        for (const Arrival& a : arrivals_) n += a.bytes.size();
        return n;
    }

    bool inputIsTerminal() const override { return inputTty; }
    bool outputIsTerminal() const override { return outputTty; }
    std::optional<TerminalSize> size() const override { return shownSize; }
    void enterRaw() override {
        if (!raw) ++rawEntries;
        raw = true;
    }
    void leaveRaw() override { raw = false; }
    bool resumeRaw() override {
        raw = true;
        return true;
    }
    void setRestoreSequence(std::string_view bytes) override { restore = bytes; }

    std::string readAvailable() override {
        std::string bytes;
        while (!arrivals_.empty() && arrivals_.front().at <= now) {
            bytes += arrivals_.front().bytes;
            arrivals_.pop_front();
        }
        if (bytes.empty() && arrivals_.empty() && endsAfterLastInput) ended_ = true;
        return bytes;
    }
    bool inputEnded() const override { return ended_; }
    std::optional<std::uint8_t> readByte() override {
        while (!arrivals_.empty() && arrivals_.front().bytes.empty()) arrivals_.pop_front();
        if (arrivals_.empty()) return std::nullopt;
        std::string& bytes = arrivals_.front().bytes;
        const auto b = static_cast<std::uint8_t>(bytes.front());
        bytes.erase(0, 1);
        return b;
    }
    bool waitForInputOr(int, int timeoutMs) override {
        if (resized || continued) return false;
        if (!arrivals_.empty()) {
            const std::int64_t next = arrivals_.front().at;
            if (next <= now) return true;
            if (timeoutMs < 0 || next - now <= timeoutMs) {
                now = next;
                return true;
            }
            now += timeoutMs;
            return false;
        }
        // At the end of the input a read finds it at once.
        if (endsAfterLastInput) return true;
        if (timeoutMs < 0) throw std::logic_error("the console waits without limit for input that never comes");
        now += timeoutMs;
        return false;
    }
    bool takeResize() override { return std::exchange(resized, false); }
    bool takeContinue() override { return std::exchange(continued, false); }

    void write(std::string_view bytes) override {
        output += bytes;
        ++writes;
    }
    void writeError(std::string_view bytes) override { errors += bytes; }
    std::int64_t nowMs() const override { return now; }
    void sleepMs(int ms) override { now += std::max(ms, 0); }

private:
    struct Arrival {
        std::int64_t at;
        std::string bytes;
    };
    std::deque<Arrival> arrivals_;
    bool ended_ = false;
};

}  // namespace halvorin
