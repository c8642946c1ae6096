// Inserts that can be taken back: a snippet's lines added to the scene so
// that no moment leaves half of them in it, and the scene cut back to where
// an insert began, only while it is still the file the insert left.
#pragma once

#include "base/fatal.hpp"
#include "base/outcome.hpp"

#include <string>
#include <string_view>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

namespace halvorin {

// Which file the scene is, its length, and when its bytes and its status
// last changed: an edit in place that keeps the length still moves the
// change time, which no program can set back.
struct SceneState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    static SceneState of(const struct stat& info);
    bool sameFile(const SceneState& other) const { return device == other.device && inode == other.inode; }
    bool operator==(const SceneState& other) const;
};

// What an insert found and left.
struct InsertedLines {
    SceneState before;  // the scene as the insert found it (size 0 when it was missing)
    SceneState after;   // the new file with the insert's lines
    off_t start = 0;    // where the lines begin: before.size, or a 0x1A written over
};

// Adds the lines of `snippetName` to `sceneName` with the bytes that
// openAppend and copyLines would give (every line ends with CR LF; a 0x1A
// among the scene's last 128 bytes is written over; NULs are dropped and a
// 0x1A ends the snippet). The scene so far and the lines go to a new file
// beside the scene, which replaces it only when it is whole: whenever the
// run ends, the scene is the old file or the old file and every line. A
// missing scene is started. The failures are insertSnippet's and stop the
// run through fatalError, the scene unchanged: a scene that is no regular
// file (or a symbolic link) "Path/File access error", a missing snippet
// "File not found", a missing folder "Path not found", a refused name
// "Bad file name", a line too long "Illegal function call", a full disk
// "Disk full". Names are DOS names under the working folder.
InsertedLines insertLinesWhole(const std::string& workingFolder, std::string_view sceneName,
                               std::string_view snippetName, const CallSite& where = CallSite::current());

// The snippet's bytes as an insert writes them to the scene: its lines,
// read as text lines are read (CR LF or a lone CR ends one, NULs dropped,
// 0x1A ends the text), each followed by CR LF. A line the text rules refuse
// stops the run as the insert would; no memory for the reader: bad_alloc.
std::string linesAsInserted(std::string_view snippet);
// The bytes before the first 0x1A: what the footer adds to a scene.
std::string_view textBeforeEnd(std::string_view bytes);

// Cuts the scene back to `length` with one ftruncate, after checking that
// it is still the file `scene` describes: the same device and inode, the
// same length, modification and change times. Nothing when it is done, and
// `scene` then describes the file as the cut left it; else the reason it was
// not, to follow the scene's name ("was changed since this run wrote it").
[[nodiscard]] Reason cutSceneBack(const std::string& workingFolder, std::string_view sceneName, SceneState& scene,
                                  off_t length);

}  // namespace halvorin
