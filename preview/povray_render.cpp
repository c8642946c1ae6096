// The POSIX side of a preview render: mkdtemp, the child started with the
// output on a pipe, a non-blocking read, the child's group ended.
#include "preview/povray_render.hpp"

#include "base/posix_file.hpp"
#include "base/write_confinement.hpp"
#include "picture/half_blocks.hpp"
#include "preview/render_files.hpp"
#include "preview/scene_files.hpp"
#include "preview/scene_writes.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeadLimit = 256 * 1024;
constexpr std::size_t kTailLimit = 256;
// Lower case: POV-Ray adds ".ppm" to an output name without that very ending.
constexpr std::string_view kSceneName = kPreviewSceneName;
constexpr std::string_view kPictureName = "preview.ppm";
// The link to the folder searched for included files.
constexpr std::string_view kLibraryLink = kWorkingFolderLink;

bool isProblemLine(std::string_view line) {
    // POV-Ray lists its own stream options ("Fatal Stream to console...On")
    // and complains of a missing user settings file; neither is a problem.
    if (line.find("Stream to console") != std::string_view::npos) return false;
    if (line.starts_with("povray: cannot open the user configuration file")) return false;
    for (const std::string_view word : {"error", "Error", "ERROR"}) {
        if (line.find(word) != std::string_view::npos) return true;
    }
    return false;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Lines split at LF and at CR (the progress overwrites itself with CR).
std::vector<std::string_view> linesOf(std::string_view output) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= output.size(); ++i) {
        if (i == output.size() || output[i] == '\n' || output[i] == '\r') {
            lines.push_back(output.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

}  // namespace

std::vector<std::string> RenderSettings::options() const {
    return {"+W" + std::to_string(renderWidth()), "+H" + std::to_string(renderHeight()),
            "-D",   // no display window
            "-P",   // no pause at the end
            "-A",   // no antialiasing: the supersampling averages instead
            "+FP"};  // a binary PPM, read back by the preview
}

std::string RenderSettings::describe() const {
    std::string text = "povray";
    for (const std::string& option : options()) text += " " + option;
    return text + " shown " + std::to_string(shownWidth) + "x" + std::to_string(shownHeight);
}

std::optional<RenderProgress> lastProgress(std::string_view output) {
    constexpr std::string_view kRendered = "Rendered ";
    for (std::size_t at = output.rfind(kRendered); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : output.rfind(kRendered, at - 1)) {
        long done = 0;
        long total = 0;
        int percent = 0;
        const std::string text(output.substr(at, 80));
        if (std::sscanf(text.c_str(), "Rendered %ld of %ld pixels (%d%%)", &done, &total, &percent) == 3) {
            return RenderProgress{true, done, total, percent};
        }
    }
    return std::nullopt;
}

std::string firstProblem(std::string_view output) {
    const auto lines = linesOf(output);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!isProblemLine(lines[i])) continue;
        std::string problem(trimmed(lines[i]));
        // POV-Ray wraps long messages and indents the rest by one blank.
        for (std::size_t k = i + 1; k < lines.size(); ++k) {
            const std::string_view next = lines[k];
            if (next.size() < 2 || next[0] != ' ' || next[1] == ' ') break;
            problem += ' ';
            problem += trimmed(next);
        }
        return problem;
    }
    return {};
}

PovrayRender::PovrayRender(std::string_view scene, const RenderSettings& settings, const std::string& includeFolder,
                           const Started& started, int niceness)
    : settings_(settings), niceness_(niceness) {
    start(scene, includeFolder, started);
}

// The render's folder as a signal handler removes it: the folder and what
// the program put in it, as paths that need no allocation.
struct PovrayRender::SignalPaths {
    std::array<char, PATH_MAX> folder{};
    std::array<char, PATH_MAX> scene{};
    std::array<char, PATH_MAX> picture{};
    std::array<char, PATH_MAX> link{};
};

namespace {

bool copyInto(std::array<char, PATH_MAX>& to, const std::string& from) {
    if (from.size() >= to.size()) return false;
    std::memcpy(to.data(), from.data(), from.size() + 1);
    return true;
}

}  // namespace

void PovrayRender::removeForSignal(void* paths) noexcept {
    // Whole: POV-Ray leaves files of its own in it (its state file).
    removeFolderForSignal(static_cast<const SignalPaths*>(paths)->folder.data());
}

void PovrayRender::holdForSignal() {
    auto paths = std::make_unique<SignalPaths>();
    // A path too long for the table is left to the ordinary removal only.
    if (!copyInto(paths->folder, folder_) || !copyInto(paths->scene, folder_ + "/" + std::string(kSceneName)) ||
        !copyInto(paths->picture, folder_ + "/" + std::string(kPictureName)) ||
        !copyInto(paths->link, folder_ + "/" + std::string(kLibraryLink))) {
        return;
    }
    signalPaths_ = std::move(paths);
    cleanup_.emplace(&PovrayRender::removeForSignal, signalPaths_.get());
}

PovrayRender::~PovrayRender() {
    if (child_ && !child_->status()) cancel();
    closePipe();
    cleanup_.reset();
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

void PovrayRender::start(std::string_view scene, const std::string& includeFolder, const Started& started) {
    const auto fail = [this](std::string message) {
        startFailure_ = RenderOutcome{RenderOutcome::Kind::Failed, {}, std::move(message)};
    };
    const std::string base = renderFolderBase(std::getenv("TMPDIR"));
    std::string pattern = base + "/halvorin-preview-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("Cannot make a folder for the render in " + base + ": " + std::strerror(errno));
        return;
    }
    folder_ = pattern;
    holdForSignal();
    {
        std::ofstream out(fs::path(folder_) / kSceneName, std::ios::binary);
        out.write(scene.data(), static_cast<std::streamsize>(scene.size()));
        out.close();
        if (!out) {
            fail("Cannot write the scene for the render in " + folder_);
            return;
        }
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        fail(std::string("Cannot start POV-Ray: ") + std::strerror(errno));
        return;
    }
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);

    std::vector<std::string> args{"povray", "+I" + std::string(kSceneName), "+O" + std::string(kPictureName)};
    for (const std::string& option : settings_.options()) args.push_back(option);
    if (!includeFolder.empty()) {
        std::error_code ec;
        const fs::path target = fs::absolute(includeFolder, ec);
        if (ec || ::symlink(target.c_str(), (fs::path(folder_) / kLibraryLink).c_str()) != 0) {
            fail("Cannot link the working folder for the render: " + std::string(std::strerror(ec ? ec.value() : errno)));
            return;
        }
        args.push_back("+L" + std::string(kLibraryLink));
    }
    const WriteConfinement confinement = confineWritesTo(folder_);
    if (!confinement.ruleset.valid()) {
        if (sceneMayWrite(scene, SceneSearch{includeFolder, folder_, povrayLibraryFolders()})) {
            fail(std::string(kWritesUnconfinedMessage));
            return;
        }
        unconfined_ = true;
    }
    ChildOptions options;
    options.group = ChildOptions::Group::Session;
    options.searchPath = true;
    options.workingFolder = folder_;
    options.inputFromNull = true;
    options.output = writeEnd.get();
    options.onlyStandardDescriptors = true;
    options.diesWithProgram = true;
    options.confinement = confinement.ruleset.get();
    options.niceness = niceness_;
    child_.emplace(ChildProcess::start("povray", args, options, [&started](pid_t pid) {
        if (started) started(pid);
    }));
    // Only POV-Ray's copy of the write end is left, so the read ends when
    // POV-Ray does; a failed close of ours changes nothing of that.
    static_cast<void>(writeEnd.close());
    if (!child_->started()) {
        const StartFailure failure = *child_->failure();
        child_.reset();
        const bool missing = failure.step == StartFailure::Step::Find ||
                             (failure.step == StartFailure::Step::Exec &&
                              (failure.error == ENOENT || failure.error == EACCES || failure.error == ENOTDIR));
        if (missing) {
            startFailure_ = RenderOutcome{RenderOutcome::Kind::NotInstalled, {}, std::string(kNotInstalledMessage)};
        } else {
            fail(std::string("Cannot start POV-Ray: ") + std::strerror(failure.error));
        }
        return;
    }
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
    pipe_ = std::move(readEnd);
}

void PovrayRender::readOutput() {
    if (!pipe_.valid()) return;
    // Looked at before the read, so that all POV-Ray wrote before it ended
    // is read now.
    const bool ended = child_->hasEnded();
    char buffer[4096];
    // A bound on one call: a process of POV-Ray's that writes without end
    // must not keep the caller here.
    for (int reads = 0; reads < 256; ++reads) {
        const ssize_t n = readSome(pipe_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            finish();
            break;
        }
        const std::string_view chunk(buffer, static_cast<std::size_t>(n));
        if (head_.size() < kHeadLimit) head_.append(chunk.substr(0, kHeadLimit - head_.size()));
        tail_.append(chunk);
        // Looked for in every chunk: POV-Ray's output comes in blocks, and
        // the block with the last pixels goes on with its statistics.
        if (const auto p = lastProgress(tail_)) progress_ = *p;
        if (tail_.size() > 2 * kTailLimit) tail_.erase(0, tail_.size() - kTailLimit);
    }
    if (ended) finish();
}

bool PovrayRender::allPixelsRendered() const {
    const long pixels = static_cast<long>(settings_.renderWidth()) * settings_.renderHeight();
    return progress_.rendering && progress_.done == pixels && progress_.total == pixels;
}

bool PovrayRender::takeWholePicture() {
    if (done() || !allPixelsRendered()) return false;
    const fs::path path = fs::path(folder_) / kPictureName;
    struct stat st {};
    // The smallest whole file: the samples and a header of "P6 W H 255".
    const auto samples = static_cast<std::int64_t>(settings_.renderWidth()) * settings_.renderHeight() * 3;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < samples + 11 ||
        st.st_size == lookedAtSize_) {
        return false;
    }
    lookedAtSize_ = st.st_size;
    const RenderedPicture read = readRenderedPicture(path.string(), settings_.renderWidth(), settings_.renderHeight());
    if (!read.picture) return false;
    taken_ = scaleImage(*read.picture, {settings_.shownWidth, settings_.shownHeight});
    finish();
    return true;
}

void PovrayRender::waitForOutput(int maxMs) const {
    if (!pipe_.valid()) return;
    pollfd p{pipe_.get(), POLLIN, 0};
    ::poll(&p, 1, maxMs);
}

void PovrayRender::finish() {
    closePipe();
    if (!child_ || child_->status()) return;
    child_->endGroup();
    status_ = child_->status().value_or(0);
}

void PovrayRender::closePipe() {
    // Nothing more is read from it: a failed close loses nothing.
    static_cast<void>(pipe_.close());
}

void PovrayRender::cancel() {
    cancelled_ = true;
    // SIGKILL at once: POV-Ray takes half a second to end on SIGTERM, and
    // nothing it would write on the way out is wanted.
    finish();
}

RenderOutcome PovrayRender::outcome() const {
    if (startFailure_) return *startFailure_;
    if (cancelled_) return {RenderOutcome::Kind::Cancelled, {}, std::string(kRenderCancelledMessage)};
    if (taken_) return {RenderOutcome::Kind::Picture, *taken_, {}, unconfined_};
    // A whole picture and a clean exit are a render, whatever POV-Ray said on
    // the way: a warning may speak of an error too.
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0) {
        const RenderedPicture read = readRenderedPicture(folder_ + "/" + std::string(kPictureName),
                                                         settings_.renderWidth(), settings_.renderHeight());
        if (read.picture) {
            return {RenderOutcome::Kind::Picture,
                    scaleImage(*read.picture, {settings_.shownWidth, settings_.shownHeight}), {}, unconfined_};
        }
        if (!read.missing) return {RenderOutcome::Kind::Failed, {}, read.problem};
    }
    if (std::string problem = firstProblem(head_); !problem.empty()) {
        return {RenderOutcome::Kind::Failed, {}, std::move(problem)};
    }
    if (WIFSIGNALED(status_)) {
        return {RenderOutcome::Kind::Failed, {}, "POV-Ray ended by signal " + std::to_string(WTERMSIG(status_))};
    }
    if (WIFEXITED(status_) && WEXITSTATUS(status_) != 0) {
        return {RenderOutcome::Kind::Failed, {}, "POV-Ray ended with status " + std::to_string(WEXITSTATUS(status_))};
    }
    return {RenderOutcome::Kind::Failed, {}, "POV-Ray wrote no picture"};
}

}  // namespace halvorin
