// Asking tmux whether the terminal around it draws 24-bit colour.
#include "app/tmux_colours.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace halvorin {

namespace {

// Its answer is one short line; anything longer is cut there.
constexpr std::size_t kLongestAnswer = 4096;

}  // namespace

bool featuresNameRgb(std::string_view features) {
    std::size_t start = 0;
    while (start <= features.size()) {
        std::size_t end = features.find_first_of(",\n", start);
        if (end == std::string_view::npos) end = features.size();
        if (features.substr(start, end - start) == "RGB") return true;
        start = end + 1;
    }
    return false;
}

TmuxColours::TmuxColours() {
    const char* server = std::getenv("TMUX");
    if (!server || *server == '\0') return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    answer_ = UniqueFd(ends[0]);
    const UniqueFd writeEnd(ends[1]);
    ChildOptions options;
    // No terminal: the client only asks its server and prints.
    options.group = ChildOptions::Group::Session;
    options.searchPath = true;
    options.inputFromNull = true;
    options.output = writeEnd.get();
    options.onlyStandardDescriptors = true;
    options.diesWithProgram = true;
    child_.emplace(ChildProcess::start("tmux", {"tmux", "display-message", "-p", "#{client_termfeatures}"}, options));
    if (!child_->started()) {
        child_.reset();
        answer_ = UniqueFd();
    }
}

bool TmuxColours::rgb(std::chrono::steady_clock::time_point until) {
    if (!answer_.valid()) return false;
    std::string features;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(answer_.get(), buffer, sizeof buffer);
        if (n > 0) {
            features.append(buffer, static_cast<std::size_t>(n));
            if (features.size() >= kLongestAnswer) break;
            continue;
        }
        if (n == 0) break;  // the client has ended
        if (errno != EAGAIN && errno != EINTR) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{answer_.get(), POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
    answer_ = UniqueFd();
    // A client still there is ended with its group and waited for.
    child_.reset();
    return featuresNameRgb(features);
}

}  // namespace halvorin
