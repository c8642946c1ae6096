// Working folders and the halvorin program for end-to-end tests.
#include "support/halvorin_run.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace halvorin::e2e {

namespace fs = std::filesystem;

namespace {

// Gives a test its own scratch folder, starts the program there inside a tmux session and brings
// it to a known screen. Control runs by polling: a helper sends keys, then looks at the screen, a
// file or the exit status again and again until the awaited state shows or time runs out. The
// folder has to outlive the session, because the program works in it. For colours the table below
// swaps the red and blue bits of an ANSI number, so ANSI 1 becomes PC 4 and ANSI 6 becomes PC 3,
// while 0, 2, 5 and 7 stay as they are.
constexpr std::array<int, 8> kPcFromAnsi{0, 4, 2, 6, 1, 5, 3, 7};

// The bare name is used when the build defines no path; the pane's shell then looks it up on the
// PATH that startHalvorin sets.
std::string programPath() {
#ifdef HALVORIN_BINARY
    return HALVORIN_BINARY;
#else
    return "halvorin";
#endif
}

// PATH takes folders, so a build that names the viewer's file has that name cut down to its
// parent.
std::string viewerFolder() {
#ifdef PCXSHOW_BINARY
    return fs::path(PCXSHOW_BINARY).parent_path().string();
#else
    return std::string(HALVORIN_BINARY_DIR) + "/lib/halvorin";
#endif
}

}  // namespace

WorkFolder::WorkFolder() {
    // The process id keeps test processes that run side by side apart, and the counter keeps the
    // folders of one process apart: process 4711 makes halvorin-e2e-4711-0, then
    // halvorin-e2e-4711-1.
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() /
           ("halvorin-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are used again, so a folder of this name may remain from an earlier run; its
    // files would otherwise show up in this test.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
}

WorkFolder::~WorkFolder() {
    // With an error_code remove_all reports a failure instead of throwing, and an exception
    // leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void WorkFolder::write(const std::string& name, std::string_view bytes) const {
    const fs::path p = dir_ / name;
    // The name may hold folders, as in DEF/OBJ.DEF; folders that are already there are no error.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, which lets waitForFileText poll for a
// file that does not exist yet.
std::string WorkFolder::read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WorkFolder::exists(const std::string& name) const { return fs::exists(dir_ / name); }

// The first line is the number of items, then come two lines for each: {"Object", "OBJ.DEF"} alone
// gives 1, Object and OBJ.DEF.
void WorkFolder::catalogue(const std::vector<std::pair<std::string, std::string>>& items) const {
    std::string text = std::to_string(items.size()) + "\r\n";
    for (const auto& [label, snippet] : items) {
        text += label + "\r\n" + snippet + "\r\n";
        // An empty snippet leaves a blank line in the list and makes no file. A snippet file the
        // test wrote beforehand keeps its content, and a name listed twice is written once.
        if (!snippet.empty() && !exists("DEF/" + snippet)) write("DEF/" + snippet, snippet + "\r\n");
    }
    write("INSERT.TXT", text);
}

void WorkFolder::templates() const {
    write("NEWPOV.POV", "HEADER\r\n");
    write("ENDPOV.POV", "FOOTER\r\n");
}

// Files of the same name are replaced, so a test that wants its own version of a library file must
// write it after this call.
void WorkFolder::copyLibrary() const {
    fs::copy(fs::path(HALVORIN_SOURCE_DIR) / "library", dir_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::unique_ptr<TmuxSession> startHalvorin(const WorkFolder& folder, const RunOptions& options) {
    TmuxOptions t;
    // The order matters: the prefix comes first and receives the program and its arguments as its
    // own last words.
    t.command = options.prefix;
    t.command.push_back(programPath());
    t.command.insert(t.command.end(), options.arguments.begin(), options.arguments.end());
    t.workingDir = options.workingDir.empty() ? folder.path() : options.workingDir;
    const char* path = std::getenv("PATH");
    t.env.emplace_back("PATH", viewerFolder() + ":" + (path ? path : "/usr/bin:/bin"));
    t.env.insert(t.env.end(), options.env.begin(), options.env.end());
    t.width = options.width;
    t.height = options.height;
    return std::make_unique<TmuxSession>(t);
}

std::string writeStandInViewer(const WorkFolder& folder, std::string_view script) {
    folder.write("stub/PCXSHOW", script);
    // The script finds stub/ through $PWD, so it works only when it is started with the WorkFolder
    // as the current folder.
    folder.write("stub/interpreter", "#!/bin/sh\nPATH=\"$PWD/stub:$PATH\" exec /bin/sh \"$@\"\n");
    for (const char* name : {"stub/PCXSHOW", "stub/interpreter"}) {
        // Files made by write carry no execute permission, and neither script could be started by
        // name without it.
        fs::permissions(folder.path() / name, fs::perms::owner_all, fs::perm_options::add);
    }
    return (folder.path() / "stub/interpreter").string();
}

bool waitForFileText(const WorkFolder& folder, const std::string& name, const std::string& needle) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (folder.read(name).find(needle) == std::string::npos) {
        // The clock is looked at only after the file was read, so the text is looked for at least
        // once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The introduction throws away the keys that come before its drain loop has
// run, and its prompt is on the screen before that loop: a key sent as soon
// as the prompt shows may be thrown away on a loaded machine. So the key is
// pressed until the catalogue's frame shows.
Screen passIntroduction(TmuxSession& session) {
    session.waitForText("Press any key to continue");
    return pressUntil(session, " ", "the catalogue's frame after the introduction",
                      [](const Screen& s) { return s.contains("Press Escape to save and exit"); });
}

// Escape is sent only once the catalogue's frame shows, since the introduction could throw an
// earlier key away.
Screen reachSavePrompt(TmuxSession& session) {
    passIntroduction(session);
    session.sendKeys({"Escape"});
    return session.waitForText("Save As what file name -->");
}

// Text after the address is not looked at, so a caller can step over the report and read on. For
// the message "Error" the length is 5 + 31 + 9 = 45.
std::size_t reportLength(std::string_view text, std::string_view message) {
    const std::string head = std::string(message) + " in module HALVORIN at address ";
    if (!text.starts_with(head)) return 0;
    // The match above proves that text is at least as long as head, so substr cannot throw; a text
    // that ends early gives fewer than nine characters.
    const std::string_view site = text.substr(head.size(), 9);
    if (site.size() != 9 || site[4] != ':') return 0;
    for (std::size_t i = 0; i < site.size(); ++i) {
        const char c = site[i];
        if (i != 4 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return 0;
    }
    return head.size() + site.size();
}

Screen pressUntil(TmuxSession& session, std::string_view text, std::string_view what,
                  const TmuxSession::Predicate& pred) {
    using namespace std::chrono_literals;
    // Each round is one press and ten looks 20 ms apart. The text may arrive more than once, so
    // the screen that follows must be able to take a spare press.
    for (int attempt = 0; attempt < 50; ++attempt) {
        session.sendText(text);
        for (int poll = 0; poll < 10; ++poll) {
            Screen screen = session.capture();
            if (pred(screen)) return screen;
            std::this_thread::sleep_for(20ms);
        }
    }
    // One last wait, which records the test failure together with the screen if pred still does
    // not hold.
    return session.waitFor(what, pred);
}

std::optional<int> answerKeyPrompt(TmuxSession& session) {
    using namespace std::chrono_literals;
    session.waitForText("Hit any key to return to system");
    for (int attempt = 0; attempt < 50; ++attempt) {
        // The pane's shell outlives the program, so a key sent just after the end still finds a
        // pane and raises no error.
        session.sendText(" ");
        for (int poll = 0; poll < 10; ++poll) {
            if (const auto status = session.exitStatus()) return status;
            std::this_thread::sleep_for(20ms);
        }
    }
    return session.waitForExit();
}

// Colours outside 0-15 have no PC number and give -1. Bright ones keep their upper half: 12 is 4 +
// 8, 4 maps to 1, and the result is 9.
int pcForeground(const Cell& cell) {
    if (cell.fg < 0 || cell.fg > 15) return -1;
    return kPcFromAnsi[static_cast<std::size_t>(cell.fg % 8)] + (cell.fg >= 8 ? 8 : 0);
}

// PC backgrounds have no bright half, so 9 folds to 1 and gives 4, the same as a plain 1.
int pcBackground(const Cell& cell) {
    if (cell.bg < 0 || cell.bg > 15) return -1;
    return kPcFromAnsi[static_cast<std::size_t>(cell.bg % 8)];
}

std::string realPovray() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    // An empty part of PATH gives the relative name povray, which means the current folder, as
    // PATH lookups have it.
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / "povray";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    // Given when the search finds nothing; this path is not checked.
    return "/usr/bin/povray";
}

}  // namespace halvorin::e2e
