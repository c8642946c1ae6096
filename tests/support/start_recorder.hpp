// What a stand-in program tells a test from inside POV-Ray's confinement,
// where it may write no file and open no socket: it opens, for reading,
// files of a folder the test watches with inotify, one file a byte, under
// a lock of the folder so that two senders never mix their lines. The test
// reads the names back in order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace halvorin::e2e {

class StartRecorder {
public:
    // Watches a folder made at path (which must not exist yet).
    explicit StartRecorder(std::filesystem::path path);
    ~StartRecorder();
    StartRecorder(const StartRecorder&) = delete;
    StartRecorder& operator=(const StartRecorder&) = delete;

    // A shell command line that sends its words as one line (printable
    // ASCII).
    std::string sendCommand(const std::string& words) const;
    // Every line sent so far, in order.
    const std::vector<std::string>& lines();
    // The number after `tag ` in the first line that starts with it, waiting
    // up to 10 s for it to come; 0 when it does not.
    int numberFor(const std::string& tag);

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
};

}  // namespace halvorin::e2e
