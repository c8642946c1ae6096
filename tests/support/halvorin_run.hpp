// A working folder made for one end-to-end test, and halvorin started in it
// inside tmux at 80x25.
#pragma once

#include "support/tmux_session.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorin::e2e {

// A fresh temporary folder, removed when the test ends.
class WorkFolder {
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    // Writes bytes exactly as given (folders made as needed).
    void write(const std::string& name, std::string_view bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // INSERT.TXT from labels and snippet names, CR LF line ends, and each
    // snippet DEF/<name> holding `<name>` as one line, unless it exists.
    void catalogue(const std::vector<std::pair<std::string, std::string>>& items) const;
    // NEWPOV.POV "HEADER\r\n" and ENDPOV.POV "FOOTER\r\n".
    void templates() const;
    // Copies the shipped library (library/ of the source tree) here.
    void copyLibrary() const;

private:
    std::filesystem::path dir_;
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> env{};
    int width = 80;
    int height = 25;
    // Extra words before the program, e.g. {"prlimit", "--fsize=2000"}.
    std::vector<std::string> prefix{};
    // The program's own arguments, e.g. {"--preview"}.
    std::vector<std::string> arguments{};
    // The folder the program starts in; empty: the WorkFolder itself.
    std::filesystem::path workingDir{};
};

// Starts halvorin in the folder. PCXSHOW from the build is on the PATH.
std::unique_ptr<TmuxSession> startHalvorin(const WorkFolder& folder, const RunOptions& options = {});

// A stand-in viewer: stub/PCXSHOW holding `script`, and stub/interpreter, a
// command interpreter that puts stub/ first on the PATH (the program puts
// its own PCXSHOW first, so the stand-in is found only through it). Gives
// the interpreter's path, for COMSPEC.
std::string writeStandInViewer(const WorkFolder& folder, std::string_view script);

// Polls a file of the folder until it holds the text; false after 10 s.
bool waitForFileText(const WorkFolder& folder, const std::string& name, const std::string& needle);

// Waits for the introduction's prompt, presses a key and waits until the
// catalogue screen's frame is drawn.
Screen passIntroduction(TmuxSession& session);

// Passes the introduction, presses Escape and waits for the save prompt.
Screen reachSavePrompt(TmuxSession& session);

// The length of the report line "<message> in module HALVORIN at address
// XXXX:XXXX" (four upper-case hexadecimal digits each side) at the start of
// text, or 0 when text does not start with one.
std::size_t reportLength(std::string_view text, std::string_view message);

// Presses `text` until the screen shows what it does (pred) and gives that
// screen: for a prompt that throws away the keys typed before it, which may
// take a key that comes just after the prompt is drawn as one of them. The
// text is pressed again every 200 ms; after 10 s the wait fails with `what`.
Screen pressUntil(TmuxSession& session, std::string_view text, std::string_view what,
                  const TmuxSession::Predicate& pred);

// Answers "Hit any key to return to system" until the program ends and
// gives its exit status. The stop throws away keys that come during its
// short pause after the prompt, so a key is pressed again and again.
std::optional<int> answerKeyPrompt(TmuxSession& session);

// The colours of a cell in PC numbers (foreground 0-15, background 0-7),
// read back from the ANSI colours the terminal shows.
int pcForeground(const Cell& cell);
int pcBackground(const Cell& cell);

// How long a test waits for a preview that the real POV-Ray renders, on a
// loaded machine.
inline constexpr std::chrono::seconds kRenderTimeout{90};

// The real POV-Ray: the first `povray` on the test's own PATH (a stand-in
// put in front of it calls this one).
std::string realPovray();

// The pictures kept in a preview cache folder (every size's folder):
// regular files only, so that folders made for a size do not count.
inline std::size_t keptPictures(const std::filesystem::path& cacheFolder) {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::recursive_directory_iterator it(cacheFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) ++n;
    }
    return n;
}

}  // namespace halvorin::e2e
