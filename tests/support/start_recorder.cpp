// The folder holds two files for each printable byte and the line end,
// named by its code in hex after `a` or `b`, and `lock`; perl (perl-base is
// on every Debian system) opens them on the sending side, `a` and `b` by
// turns: inotify merges an event with the same one just before it, so a
// doubled letter would come once.
#include "support/start_recorder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

namespace halvorin::e2e {

StartRecorder::StartRecorder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directory(path_);
    std::ofstream(path_ / "lock").flush();
    for (const char set : {'a', 'b'}) {
        for (int byte = 0x20; byte <= 0x7f; ++byte) {
            char name[4];
            std::snprintf(name, sizeof name, "%c%02x", set, byte == 0x7f ? '\n' : byte);
            std::ofstream(path_ / name).flush();
        }
    }
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || ::inotify_add_watch(fd_, path_.c_str(), IN_OPEN) < 0) {
        throw std::runtime_error("cannot watch " + path_.string() + ": " + std::strerror(errno));
    }
}

StartRecorder::~StartRecorder() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string StartRecorder::sendCommand(const std::string& words) const {
    return "perl -e 'use Fcntl qw(:flock); my $d = shift; open(my $l, q(<), qq($d/lock)) or die; "
           "flock($l, LOCK_EX) or die; my $i = 0; for my $c (split(//, qq(@ARGV\\n))) { "
           "open(my $f, q(<), sprintf(q(%s/%s%02x), $d, $i++ % 2 ? q(b) : q(a), ord($c))) or die qq(no $c) }' '" +
           path_.string() + "' " + words;
}

const std::vector<std::string>& StartRecorder::lines() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0) continue;
            const std::string name(event->name);
            if (name.size() != 3) continue;  // the lock
            const char byte = static_cast<char>(std::stoi(name.substr(1), nullptr, 16));
            if (byte == '\n') {
                lines_.push_back(std::move(partial_));
                partial_.clear();
            } else {
                partial_ += byte;
            }
        }
    }
    return lines_;
}

int StartRecorder::numberFor(const std::string& tag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        for (const std::string& line : lines()) {
            // The blank belongs to the match, so the tag run does not take a line that starts with
            // runner. What follows must be a number, or stoi throws.
            if (line.starts_with(tag + " ")) return std::stoi(line.substr(tag.size() + 1));
        }
        // The time left is worked out anew each round, so lines with other tags wake the poll
        // without making the whole wait longer.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    ADD_FAILURE() << "no line \"" << tag << " N\" came";
    return 0;
}

}  // namespace halvorin::e2e
