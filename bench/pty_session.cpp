// The pseudo-terminal driver of the benchmarks.
#include "bench/pty_session.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvorin::bench {

namespace {

// The pointers lead into the strings of words, so words must outlive the result and stay unchanged
// while it is used. The closing null is how execve finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (auto& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Gives a wanted text the same form as visible_ and a joined screen row, which hold no spaces: "a
// b" is looked for as "ab".
std::string withoutBlanks(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (c != ' ') kept += c;
    }
    return kept;
}

// Clamped at 0 because poll takes a negative timeout as "wait for ever". A rest below one
// millisecond is cut to 0, so the last polls before the deadline return at once.
int millisLeft(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<Millis>(until - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& argv, const std::string& folder,
                       const std::vector<std::string>& environment) {
    // Copies, because execve wants pointers to non-const characters. They are made before the
    // fork, so the child has only to change folder and exec.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment;
    const std::vector<char*> argp = pointersTo(args);
    const std::vector<char*> envp = pointersTo(env);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    // Taken before the fork, so times measured from it include the fork and the exec.
    started_ = Clock::now();
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid_ == 0) {
        // _exit leaves the stdio buffers and exit handlers copied from the parent alone. Status
        // 126 means the folder could not be entered, 127 that the exec failed.
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
}

PtySession::~PtySession() {
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        // Blocks until the child is gone, which is why the kill comes first.
        reap(0);
    }
    if (master_ >= 0) ::close(master_);
}

// A write may take only part of the bytes, so the rest is offered again until none is left. scan
// also calls this, to answer queries in the middle of a read.
void PtySession::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("writing to the terminal: ") + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PtySession::resize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (::ioctl(master_, TIOCSWINSZ, &size) != 0) throw std::runtime_error(std::string("TIOCSWINSZ: ") + std::strerror(errno));
}

// An interrupted poll or read counts as true, so that callers don't take a signal for silence;
// they go round again and check their own deadlines.
bool PtySession::readSome(int timeoutMs) {
    if (closed_) return false;
    pollfd p{master_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    std::array<char, 65536> buffer{};
    const ssize_t n = ::read(master_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
        closed_ = true;  // EIO: every copy of the terminal's other side is closed
        return false;
    }
    // Only the new bytes are scanned. A sequence cut between two reads still works, because parse_
    // and params_ keep their state from one call to the next.
    const std::size_t from = output_.size();
    output_.append(buffer.data(), static_cast<std::size_t>(n));
    scan(from);
    return true;
}

// Keeps the visible text, follows absolute cursor moves and answers the
// cursor position query (CSI 6 n) with the last place moved to, and the
// device attributes query when an answer is given.
void PtySession::scan(std::size_t from) {
    for (std::size_t i = from; i < output_.size(); ++i) {
        const char c = output_[i];
        switch (parse_) {
        case Parse::Text:
            if (c == '\x1b') {
                parse_ = Parse::Escape;
            } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
                if (c != ' ') visible_ += c;
                put(c);
            }
            break;
        case Parse::Escape:
            // Any byte other than [ or _ is swallowed and ends the escape. That also closes an Apc
            // string: its ESC leads here and the backslash returns to Text.
            parse_ = c == '[' ? Parse::Csi : c == '_' ? Parse::Apc : Parse::Text;
            params_.clear();
            break;
        case Parse::Apc:
            if (c == '\x1b') parse_ = Parse::Escape;
            break;
        case Parse::Csi:
            // Parameter and intermediate bytes are gathered; the first byte outside this range is
            // the final one, which names the command.
            if (c >= 0x20 && c <= 0x3f) {
                params_ += c;
                break;
            }
            parse_ = Parse::Text;
            if (c == 'H') {
                // Missing numbers keep the default 1: CSI H goes to 1;1, and CSI 5 H to row 5,
                // column 1.
                int row = 1;
                int column = 1;
                std::sscanf(params_.c_str(), "%d;%d", &row, &column);
                cursorRow_ = row;
                cursorColumn_ = column;
            }
            if (c == 'G') {
                int column = 1;
                std::sscanf(params_.c_str(), "%d", &column);
                cursorColumn_ = column;
            }
            if (c == 'c' && params_.empty() && !attributes_.empty()) send(attributes_);
            if (c == 'n' && params_ == "6") {
                send("\x1b[" + std::to_string(cursorRow_) + ";" + std::to_string(cursorColumn_) + "R");
            }
            break;
        }
    }
}

// UTF-8 continuation bytes join the glyph before them; any other byte
// starts a glyph in the cursor's cell and moves the cursor on.
void PtySession::put(char c) {
    // A two-byte glyph at column 5: the first byte clears cell 5 and moves the cursor to 6, then
    // the second, a continuation, steps back to 5 and is appended there.
    const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    const int column = continuation ? cursorColumn_ - 1 : cursorColumn_;
    if (cursorRow_ >= 1 && cursorRow_ <= 25 && column >= 1 && column <= 80) {
        // Rows and columns count from 1, the cells from 0: row 2, column 3 is cell 82.
        std::string& cell = cells_[static_cast<std::size_t>((cursorRow_ - 1) * 80 + column - 1)];
        if (!continuation) cell.clear();
        if (c != ' ') cell += c;
    }
    if (!continuation) ++cursorColumn_;
}

// Blank cells are empty strings, so wanted must come without blanks too. A text that runs over two
// rows is not found.
bool PtySession::rowsShow(std::string_view wanted) const {
    for (std::size_t r = 0; r < 25; ++r) {
        std::string row;
        for (std::size_t c = 0; c < 80; ++c) row += cells_[r * 80 + c];
        if (row.find(wanted) != std::string::npos) return true;
    }
    return false;
}

Clock::time_point PtySession::waitForText(std::string_view text, Millis timeout) {
    const std::string wanted = withoutBlanks(text);
    // Text seen before this call doesn't count. The search restarts here each time, as the text
    // may arrive split over several reads.
    const std::size_t start = visible_.size();
    const std::size_t arrived = output_.size();
    const auto until = Clock::now() + timeout;
    for (;;) {
        if (visible_.find(wanted, start) != std::string::npos) return Clock::now();
        // Without the check for new output, a text left on the screen from earlier would match at
        // once.
        if (output_.size() > arrived && rowsShow(wanted)) return Clock::now();
        // Comes after both searches, so text in the program's last output is still found.
        if (closed_) throw std::runtime_error("the program ended before \"" + std::string(text) + "\" appeared");
        if (!readSome(millisLeft(until)) && Clock::now() >= until) {
            throw std::runtime_error("\"" + std::string(text) + "\" did not appear in time");
        }
    }
}

// Running out of time is no error here: the call just returns, as it does when the terminal
// closes.
void PtySession::waitQuiet(Millis quiet, Millis timeout) {
    const auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
        if (!readSome(static_cast<int>(quiet.count()))) return;
    }
}

RunEnd PtySession::waitForEnd(Millis timeout) {
    const auto until = Clock::now() + timeout;
    while (!closed_) {
        if (Clock::now() >= until) throw std::runtime_error("the program did not end in time");
        readSome(millisLeft(until));
    }
    reap(0);
    return end_;
}

// wait4 reports the usage of this one child. Unless it returns pid_, reaped_ stays false and the
// destructor still kills and waits.
void PtySession::reap(int options) {
    int status = 0;
    rusage usage{};
    pid_t got = -1;
    do {
        got = ::wait4(pid_, &status, options, &usage);
    } while (got < 0 && errno == EINTR);
    if (got != pid_) return;
    reaped_ = true;
    end_ = RunEnd{status, usage.ru_maxrss, Clock::now()};
}

long long cpuNanoseconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* const dir = ::opendir(tasks.c_str());
    if (!dir) return -1;
    long long total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        long long ran = 0;
        // The first field is the thread's time on the CPU. A thread that ended since the folder
        // was listed can't be read and adds nothing.
        if (in >> ran) total += ran;
    }
    ::closedir(dir);
    return total;
}

long long writeCalls(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("syscw:", 0) == 0) return std::stoll(line.substr(6));
    }
    return -1;
}

long peakResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) != 0) continue;
        // The extraction skips the padding and stops before the unit: "  1234 kB" gives 1234.
        std::istringstream fields(line.substr(6));
        long kb = 0;
        fields >> kb;
        return kb;
    }
    return 0;
}

}  // namespace halvorin::bench
