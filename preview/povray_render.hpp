// One POV-Ray render of a scene given as bytes: the child process started
// with an argument vector in a temporary folder of its own, its output read
// through a pipe for the progress and the first problem, the picture read
// back and boxed down to the preview's pixels.
#pragma once

#include "base/child_process.hpp"
#include "base/cleanup_registry.hpp"
#include "base/posix_file.hpp"
#include "picture/image.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace halvorin {

// How a preview is rendered: POV-Ray draws supersample x supersample pixels
// for each shown pixel, and their mean is shown. 80 x 48 half-block pixels
// fill rows 1 to 24 and are about square, so circles stay round.
struct RenderSettings {
    int shownWidth = 80;
    int shownHeight = 48;
    int supersample = 4;

    int renderWidth() const { return shownWidth * supersample; }
    int renderHeight() const { return shownHeight * supersample; }
    // POV-Ray's options besides the input and output files.
    std::vector<std::string> options() const;
    // Everything that changes the picture, for the cache's key.
    std::string describe() const;
};

// The last progress POV-Ray reported.
struct RenderProgress {
    bool rendering = false;  // false: still starting or parsing
    long done = 0;           // pixels rendered
    long total = 0;
    int percent = 0;
    bool operator==(const RenderProgress&) const = default;
};

// The last "Rendered N of M pixels (P%)" in output, if any.
std::optional<RenderProgress> lastProgress(std::string_view output);

// POV-Ray's first error line (parse errors name the file and line), joined
// with the lines it wrapped onto; the empty text when it reported none.
std::string firstProblem(std::string_view output);

struct RenderOutcome {
    enum class Kind { Picture, NotInstalled, Failed, Cancelled };
    Kind kind = Kind::Failed;
    Image picture;        // Picture: shownWidth x shownHeight
    std::string message;  // NotInstalled, Failed: one line for the user
    // Picture: POV-Ray ran without the write confinement (the kernel has no
    // Landlock), which the user is told.
    bool unconfined = false;
};

// The scene's file name in the render's folder: the name POV-Ray's messages
// give it ("File 'preview.pov' line 56: ...").
inline constexpr std::string_view kPreviewSceneName = "preview.pov";

inline constexpr std::string_view kRenderCancelledMessage = "Render cancelled";
inline constexpr std::string_view kNotInstalledMessage =
    "POV-Ray is not installed; on Debian: sudo apt install povray povray-includes";
// A scene that could write files is never rendered unconfined.
inline constexpr std::string_view kWritesUnconfinedMessage =
    "No Landlock to confine POV-Ray, and the scene writes a file: not rendered";


class PovrayRender {
public:
    // Starts povray on the scene. includeFolder is searched for files the
    // scene includes besides POV-Ray's own (the working folder); POV-Ray
    // reaches it through a link of a fixed name in its folder, so that no
    // path of the user's is ever one of its options. POV-Ray may write only
    // in its own temporary folder (Landlock); where the kernel cannot
    // confine it, a scene that could write a file is refused and any other
    // is rendered with the outcome saying so. When the start fails or is
    // refused, done() is true at once and the outcome says why.
    // started(pid) runs once POV-Ray has started, with every signal still
    // held back, so that the caller's signal handlers know of it before any
    // of them can run.
    using Started = std::function<void(pid_t)>;
    // niceness is POV-Ray's nice value (0: the program's own).
    PovrayRender(std::string_view scene, const RenderSettings& settings, const std::string& includeFolder,
                 const Started& started = {}, int niceness = 0);
    // A render still running is cancelled; the temporary folder is removed.
    ~PovrayRender();
    PovrayRender(const PovrayRender&) = delete;
    PovrayRender& operator=(const PovrayRender&) = delete;

    // The pipe to wait on while the render runs; -1 once it is done.
    int outputDescriptor() const { return pipe_.get(); }
    bool done() const { return !pipe_.valid(); }
    // Reads whatever POV-Ray wrote meanwhile; never blocks. Once POV-Ray has
    // ended or closed its output, what is left of its group is ended, every
    // member waited for, and the render is done: a process POV-Ray started
    // that keeps the output open does not hold the render up.
    void readOutput();
    // Sleeps until POV-Ray writes or ends, or at most maxMs.
    void waitForOutput(int maxMs) const;
    const RenderProgress& progress() const { return progress_; }
    // True once POV-Ray has reported every pixel rendered: its picture is
    // due on disk any moment, so it is worth looking for often.
    bool allPixelsRendered() const;
    // Takes the picture as soon as it is whole on disk (every pixel
    // reported, the file's header naming the render's size and the file as
    // long as the header says) and ends POV-Ray's whole group at once:
    // POV-Ray spends about a third of a second on its way out after writing
    // it. True when the render is done so, with the picture its outcome.
    bool takeWholePicture();
    // Ends POV-Ray and all of its process group (SIGKILL) and waits for them.
    void cancel();
    // The result once done().
    RenderOutcome outcome() const;
    // POV-Ray's process id, which is also its session's and group's; -1
    // when it did not start.
    pid_t childPid() const { return child_ ? child_->pid() : -1; }

private:
    struct SignalPaths;
    static void removeForSignal(void* paths) noexcept;
    // From here on a signal that ends the program removes the folder.
    void holdForSignal();
    void start(std::string_view scene, const std::string& includeFolder, const Started& started);
    void finish();
    void closePipe();

    RenderSettings settings_;
    int niceness_ = 0;
    std::string folder_;  // the temporary folder, empty when none was made
    std::unique_ptr<SignalPaths> signalPaths_;
    std::optional<Cleanup> cleanup_;  // removes the folder when a signal ends the program
    // POV-Ray in a session of its own, without the terminal, input from
    // /dev/null, tied to the program's death.
    std::optional<ChildProcess> child_;
    UniqueFd pipe_;
    int status_ = 0;
    bool cancelled_ = false;
    bool unconfined_ = false;
    std::optional<RenderOutcome> startFailure_;
    std::optional<Image> taken_;    // the picture taken before POV-Ray's end
    std::int64_t lookedAtSize_ = -1;  // the picture file's size when last read
    std::string head_;  // the first part of the output, for the problem
    std::string tail_;  // the last bytes, for the progress
    RenderProgress progress_;
};

}  // namespace halvorin
