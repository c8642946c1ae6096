// PtySession: one program run on a pseudo-terminal of 80x25, its output read
// as it comes (cursor position queries answered), keys sent, and its end
// with the peak memory the kernel counted.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace halvorin::bench {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct RunEnd {
    int status = -1;       // as waitpid gives it
    long peakRssKb = 0;    // ru_maxrss of the run
    Clock::time_point at;  // when the end was seen
};

class PtySession {
public:
    // Starts argv[0] (a path) in folder with exactly the environment given.
    PtySession(const std::vector<std::string>& argv, const std::string& folder,
               const std::vector<std::string>& environment);
    ~PtySession();  // a program still running is killed and reaped
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }
    // Every byte the program wrote so far.
    const std::string& output() const { return output_; }

    void send(std::string_view bytes);
    // From now on the device attributes query (CSI c) is answered with
    // these bytes, as a terminal answers it; empty: never answered.
    void answerDeviceAttributes(std::string answer) { attributes_ = std::move(answer); }
    // A new size of the terminal; the program gets SIGWINCH when it changes.
    void resize(int rows, int columns);
    // Reads until text appears in output that arrives from now on, or on a
    // row of the screen once more output has come (a line that replaces
    // another is sent only where their cells differ); blanks and escape
    // sequences are left out of the comparison, as the terminal would show
    // the text however the cells were reached. When it was read.
    Clock::time_point waitForText(std::string_view text, Millis timeout);
    // Reads until nothing has arrived for `quiet`.
    void waitQuiet(Millis quiet, Millis timeout);
    // Reads until the program has closed the terminal, and reaps it.
    RunEnd waitForEnd(Millis timeout);

private:
    bool readSome(int timeoutMs);  // false when nothing came in time
    void scan(std::size_t from);   // the visible text and cursor queries
    void put(char c);              // one byte of a glyph at the cursor
    bool rowsShow(std::string_view wanted) const;
    void reap(int options);

    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    bool closed_ = false;
    RunEnd end_{};
    Clock::time_point started_{};
    std::string output_;
    std::string visible_;  // glyphs without blanks, controls or escape sequences
    // Apc: ESC _ up to its closing ESC \, which shows nothing.
    enum class Parse { Text, Escape, Csi, Apc } parse_ = Parse::Text;
    std::string attributes_;
    std::string params_;   // of the escape sequence being read
    int cursorRow_ = 1;
    int cursorColumn_ = 1;
    // The 80x25 screen, each cell's glyph as its bytes (a blank: empty).
    std::vector<std::string> cells_ = std::vector<std::string>(25 * 80);
};

// CPU time the process has used so far, in nanoseconds, from the scheduler's
// per-thread counters.
long long cpuNanoseconds(pid_t pid);
// The write calls the process has made so far (every descriptor, files
// too); -1 when unknown.
long long writeCalls(pid_t pid);
// The peak resident size so far (VmHWM), in KiB; 0 when unknown.
long peakResidentKb(pid_t pid);

}  // namespace halvorin::bench
