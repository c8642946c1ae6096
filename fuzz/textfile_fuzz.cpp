// libFuzzer target: the channel layer reading arbitrary file bytes. Lines,
// numbers and end tests must keep the text convention's promises and only
// ever stop through FatalError.
//
// Input: one byte that seeds the order of readNumber, readLine and atEnd
// calls, then the bytes of the file.
#include "sysio/channels.hpp"
#include "sysio/text_reader.hpp"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using halvorin::Channels;
using halvorin::FatalError;

void require(bool condition) {
    if (!condition) std::abort();
}

// A line holds no NUL and no 0x1A, fits in a text, and keeps a CR only right
// after an LF.
void checkLine(const std::string& line) {
    require(line.size() <= halvorin::kLongestLine);
    for (std::size_t i = 0; i < line.size(); ++i) {
        require(line[i] != '\0' && line[i] != '\x1A');
        if (line[i] == '\r') require(i > 0 && line[i - 1] == '\n');
    }
}

std::string& folderPath() {
    static std::string path;
    return path;
}

// The folder of the file under test, made on first use and removed with its
// file when the fuzzer exits.
const std::string& folder() {
    std::string& path = folderPath();
    if (path.empty()) {
        const char* outer = std::getenv("TMPDIR");
        std::string pattern = std::string(outer && *outer ? outer : "/tmp") + "/halvorin-textfile-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
        std::atexit([] {
            ::unlink((folderPath() + "/IN.TXT").c_str());
            ::rmdir(folderPath().c_str());
        });
    }
    return path;
}

void writeFile(const std::uint8_t* data, std::size_t size) {
    const std::string path = folder() + "/IN.TXT";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    require(fd >= 0);
    require(::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
}

// One call chosen by `step`; false once the text is used up or a call failed.
bool readOnce(Channels& channels, unsigned step) {
    try {
        switch (step % 3) {
        case 0: {
            const float value = channels.readNumber(1);
            require(value == value);  // never a NaN
            return true;
        }
        case 1: checkLine(channels.readLine(1)); return true;
        default: {
            const int end = channels.atEnd(1);
            require(end == 0 || end == -1);
            if (end == -1) {
                try {
                    channels.readLine(1);
                    std::abort();  // a line past the end
                } catch (const FatalError& e) {
                    require(e.number() == halvorin::InputPastEndOfFile);
                }
                return false;
            }
            return true;
        }
        }
    } catch (const FatalError& e) {
        const int n = e.number();
        require(n == halvorin::InputPastEndOfFile || n == halvorin::Overflow || n == halvorin::TypeMismatch ||
                n == halvorin::IllegalFunctionCall);
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    unsigned seed = data[0] | 1u;
    writeFile(data + 1, size - 1);
    Channels channels(folder());
    channels.openInput("in.txt", 1);
    for (int calls = 0; calls < 10000; ++calls) {
        seed = seed * 1103515245u + 12345u;
        if (!readOnce(channels, seed >> 16)) break;
    }
    channels.closeChannel(1);
    return 0;
}
