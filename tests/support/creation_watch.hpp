// Files a program creates, seen the moment they appear: an inotify watch on
// a folder, and the temporary files (".halvorin-" names) a folder holds.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace halvorin::e2e {

// Names of the temporary files in a folder (with ".halvorin-" in them).
inline std::vector<std::string> temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".halvorin-") != std::string::npos) found.push_back(name);
    }
    return found;
}

// Watches a folder for new entries through inotify, so a test can act the
// moment the program creates a file there.
class CreationWatch {
public:
    explicit CreationWatch(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
    }
    ~CreationWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    // Waits until an entry whose name holds `part` is created; false when
    // none comes within the limit.
    bool waitFor(std::string_view part, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        alignas(inotify_event) std::array<char, 4096> buffer{};
        while (std::chrono::steady_clock::now() < until) {
            const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
            if (got <= 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                if (event->len > 0 && std::string_view(event->name).find(part) != std::string_view::npos) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    int fd_;
};

}  // namespace halvorin::e2e
