// One POV-Ray render of a scene given as bytes: the child process started
// with an argument vector in a temporary folder of its own, its messages
// read through one pipe for the progress and the first problem, its picture
// through another, boxed down to the preview's pixels.
#pragma once

#include "base/child_process.hpp"
#include "base/posix_file.hpp"
#include "picture/image.hpp"
#include "preview/render_files.hpp"

#include <cstdint>
#include <functional>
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
};

// The scene's file name in the render's folder: the name POV-Ray's messages
// give it ("File 'preview.pov' line 56: ...").
inline constexpr std::string_view kPreviewSceneName = "preview.pov";

inline constexpr std::string_view kRenderCancelledMessage = "Render cancelled";
inline constexpr std::string_view kNotInstalledMessage =
    "POV-Ray is not installed; on Debian: sudo apt install povray povray-includes";

// A render in front of the user, or one in the background: at nice 19 and
// with a bound on its processor time besides the bound on memory every
// render has.
enum class RenderPlace { Front, Background };

// The bounds of a render: its address space (at most 2 GB, half the
// machine's memory on a small one) and a background render's processor
// time.
std::uint64_t renderMemoryBound();
inline constexpr int kBackgroundProcessorSeconds = 60;
inline constexpr int kBackgroundNiceness = 19;

// A render ended by its bound says so.
std::string memoryBoundMessage();
std::string processorBoundMessage();

// One render, as a story: a folder of its own gets the scene and the link to
// the working folder; POV-Ray starts there in a session of its own, under
// the seccomp filter (base/syscall_filter.hpp) and, where the kernel has
// it, Landlock, within its bounds; its messages come on one pipe (the
// progress, the first problem), its picture on another (+O-, never more
// than the picture can be); the picture is taken the moment it is whole,
// and POV-Ray's whole group is ended then or when it ends.
class PovrayRender {
public:
    // includeFolder is searched for files the scene includes besides
    // POV-Ray's own (the working folder); POV-Ray reaches it through a link
    // of a fixed name in its folder, so that no path of the user's is ever
    // one of its options. When the start fails, done() is true at once and
    // the outcome says why. started(pid) runs once POV-Ray has started,
    // with every signal still held back, so that the caller's signal
    // handlers know of it before any of them can run.
    using Started = std::function<void(pid_t)>;
    PovrayRender(std::string_view scene, const RenderSettings& settings, const std::string& includeFolder,
                 const Started& started = {}, RenderPlace place = RenderPlace::Front);
    // A render still running is cancelled; the folder is removed.
    ~PovrayRender();
    PovrayRender(const PovrayRender&) = delete;
    PovrayRender& operator=(const PovrayRender&) = delete;

    // The descriptor to wait on while the render runs (readable when either
    // pipe is); -1 once it is done.
    int outputDescriptor() const { return events_.get(); }
    bool done() const { return !events_.valid(); }
    // Reads whatever POV-Ray sent meanwhile; never blocks. The render is
    // done once the picture is whole, or POV-Ray has ended or closed both
    // pipes: what is left of its group is then ended and every member
    // waited for, so a process POV-Ray started that keeps a pipe open does
    // not hold the render up.
    void readOutput();
    // Sleeps until POV-Ray sends something or ends, or at most maxMs.
    void waitForOutput(int maxMs) const;
    // Waits for the whole render, for a caller with nothing else to do.
    RenderOutcome runToEnd();
    const RenderProgress& progress() const { return progress_; }
    // Ends POV-Ray and all of its process group (SIGKILL) and waits for them.
    void cancel();
    // The result once done().
    RenderOutcome outcome() const;
    // POV-Ray's process id, which is also its session's and group's; -1
    // when it did not start.
    pid_t childPid() const { return child_ ? child_->pid() : -1; }

private:
    void start(std::string_view scene, const std::string& includeFolder, const Started& started, RenderPlace place);
    // The steps of start(): each gives the line that tells why it failed,
    // empty when it did not.
    std::string makeFolder(std::string_view scene, const std::string& includeFolder);
    std::string openPipes(UniqueFd& pictureWrite, UniqueFd& messageWrite);
    void launch(bool withLibrary, const ChildOptions& options, const Started& started);
    void fail(std::string message);
    void readMessages();
    void readPicture();
    void finish();
    RenderOutcome endedOutcome() const;

    RenderSettings settings_;
    RenderFolder folder_;
    std::optional<ChildProcess> child_;
    UniqueFd messages_;  // POV-Ray's standard error
    UniqueFd picture_;   // its standard output
    UniqueFd events_;    // an epoll of the two while POV-Ray runs
    UniqueFd pendingEvents_;  // the epoll before POV-Ray has started
    int status_ = 0;
    bool cancelled_ = false;
    bool processorBound_ = false;
    std::optional<RenderOutcome> startFailure_;
    std::optional<Image> taken_;
    std::string pictureBytes_;
    bool pictureTooLarge_ = false;
    std::string head_;  // the first part of the messages, for the problem
    std::string tail_;  // the last bytes, for the progress
    RenderProgress progress_;
};

}  // namespace halvorin
