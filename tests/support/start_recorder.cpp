// A datagram socket of the test and perl's Socket module on the sending side
// (perl-base is on every Debian system).
#include "support/start_recorder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace halvorin::e2e {

// Receives short lines from other processes on a UNIX datagram socket and keeps them for the test.
// The socket is bound on construction, which has to come before any sending command runs, or that
// command fails. Reading moves the queued datagrams into a list that only grows, so a line seen by
// one call is still there for the next search. The path must leave room for its closing null byte
// in sun_path.
StartRecorder::StartRecorder(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string p = path_.string();
    if (fd_ < 0 || p.size() >= sizeof address.sun_path) throw std::runtime_error("no socket for " + p);
    std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot bind " + p + ": " + std::strerror(errno));
    }
}

StartRecorder::~StartRecorder() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
}

// The path is quoted but the words are not, so the shell that runs the line expands them: start $$
// sends "start" and that shell's process id, joined by a blank.
std::string StartRecorder::sendCommand(const std::string& words) const {
    return "perl -MSocket -e 'socket(my $s, AF_UNIX, SOCK_DGRAM, 0) or die; "
           "send($s, \"@ARGV[1..$#ARGV]\", 0, pack_sockaddr_un($ARGV[0])) or die \"send: $!\"' '" +
           path_.string() + "' " + words;
}

const std::vector<std::string>& StartRecorder::lines() {
    // One datagram becomes one line; what goes beyond 512 bytes is cut off.
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // The socket does not block, so an empty queue makes recv fail, and that ends the loop.
        if (n < 0) break;
        lines_.emplace_back(buffer, static_cast<std::size_t>(n));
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
