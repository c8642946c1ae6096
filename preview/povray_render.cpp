// The POSIX side of a preview render: the folder, two pipes and an epoll
// over them, the child started confined, non-blocking reads, the child's
// group ended.
#include "preview/povray_render.hpp"

#include "base/posix_file.hpp"
#include "base/syscall_filter.hpp"
#include "base/write_confinement.hpp"
#include "picture/half_blocks.hpp"
#include "preview/render_files.hpp"
#include "preview/scene_files.hpp"
#include "sysio/host_errors.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeadLimit = 256 * 1024;
constexpr std::size_t kTailLimit = 256;
constexpr std::string_view kSceneName = kPreviewSceneName;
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

// A pipe whose read end never blocks.
Errno makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    readEnd = UniqueFd(ends[0]);
    writeEnd = UniqueFd(ends[1]);
    const int flags = ::fcntl(ends[0], F_GETFL);
    if (flags < 0 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    return 0;
}

}  // namespace

std::vector<std::string> RenderSettings::options() const {
    return {"+W" + std::to_string(renderWidth()), "+H" + std::to_string(renderHeight()),
            "-D",   // no display window
            "-P",   // no pause at the end
            "-A",   // no antialiasing: the supersampling averages instead
            "+FP"};  // a binary PPM, sent back on standard output (+O-)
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

std::uint64_t renderMemoryBound() {
    constexpr std::uint64_t kMost = std::uint64_t{2} << 30;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kMost;
    return std::min(kMost, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2);
}

std::string memoryBoundMessage() {
    return "POV-Ray ran out of memory: a preview may take " + std::to_string(renderMemoryBound() >> 20) + " MB";
}

std::string processorBoundMessage() {
    return "POV-Ray stopped: a background render may take " + std::to_string(kBackgroundProcessorSeconds) +
           " s of processor time";
}

PovrayRender::PovrayRender(std::string_view scene, const RenderSettings& settings, const std::string& includeFolder,
                           const Started& started, RenderPlace place)
    : settings_(settings) {
    start(scene, includeFolder, started, place);
}

PovrayRender::~PovrayRender() {
    // POV-Ray and its group are gone before the folder is removed.
    if (child_ && !child_->status()) cancel();
    finish();
}

void PovrayRender::fail(std::string message) {
    startFailure_ = RenderOutcome{RenderOutcome::Kind::Failed, {}, std::move(message)};
}

void PovrayRender::start(std::string_view scene, const std::string& includeFolder, const Started& started,
                         RenderPlace place) {
    // The story of a start: a folder with the scene, two pipes, the
    // confinement, POV-Ray. Each step that fails is the outcome.
    std::string problem = makeFolder(scene, includeFolder);
    UniqueFd pictureWrite;
    UniqueFd messageWrite;
    if (problem.empty()) problem = openPipes(pictureWrite, messageWrite);
    Errno filterError = 0;
    const sock_fprog* filter = problem.empty() ? renderFilter(filterError) : nullptr;
    if (problem.empty() && filter == nullptr) problem = "Cannot confine POV-Ray: " + hostReason(filterError);
    if (!problem.empty()) return fail(std::move(problem));

    // The filter always; Landlock, where the kernel has it, a second wall.
    const WriteConfinement landlock = confineAllWrites();
    ChildOptions options;
    options.group = ChildOptions::Group::Session;
    options.searchPath = true;
    options.workingFolder = folder_.path();
    options.inputFromNull = true;
    options.output = pictureWrite.get();
    options.errorOutput = messageWrite.get();
    options.onlyStandardDescriptors = true;
    options.diesWithProgram = true;
    options.confinement = landlock.ruleset.get();
    options.syscallFilter = filter;
    options.addressSpace = renderMemoryBound();
    if (place == RenderPlace::Background) {
        options.niceness = kBackgroundNiceness;
        options.processorSeconds = kBackgroundProcessorSeconds;
    }
    launch(!includeFolder.empty(), options, started);
    // Only POV-Ray's copies of the write ends are left, so each pipe ends
    // when POV-Ray and what it started are done with it; a failed close of
    // ours changes nothing of that.
    static_cast<void>(messageWrite.close());
    static_cast<void>(pictureWrite.close());
}

std::string PovrayRender::makeFolder(std::string_view scene, const std::string& includeFolder) {
    const std::string base = renderFolderBase(std::getenv("TMPDIR"));
    if (const Errno error = folder_.make(base)) {
        return "Cannot make a folder for the render in " + base + ": " + hostReason(error);
    }
    if (const Errno error = folder_.put(kSceneName, scene)) {
        return "Cannot write the scene for the render in " + folder_.path() + ": " + hostReason(error);
    }
    if (includeFolder.empty()) return {};
    std::error_code ec;
    const fs::path target = fs::absolute(includeFolder, ec);
    const Errno error = ec ? ec.value() : folder_.link(kLibraryLink, target.string());
    if (error != 0) return "Cannot link the working folder for the render: " + hostReason(error);
    return {};
}

std::string PovrayRender::openPipes(UniqueFd& pictureWrite, UniqueFd& messageWrite) {
    // Read without waiting; POV-Ray's ends block as ever.
    Errno error = makePipe(messages_, messageWrite);
    if (error == 0) error = makePipe(picture_, pictureWrite);
    UniqueFd events(::epoll_create1(EPOLL_CLOEXEC));
    if (error == 0 && !events.valid()) error = errno;
    for (const int fd : {messages_.get(), picture_.get()}) {
        epoll_event watch{};
        watch.events = EPOLLIN;
        watch.data.fd = fd;
        if (error == 0 && ::epoll_ctl(events.get(), EPOLL_CTL_ADD, fd, &watch) != 0) error = errno;
    }
    if (error != 0) return "Cannot start POV-Ray: " + hostReason(error);
    // Kept aside until POV-Ray has started: done() is false from then on.
    pendingEvents_ = std::move(events);
    return {};
}

void PovrayRender::launch(bool withLibrary, const ChildOptions& options, const Started& started) {
    std::vector<std::string> args{"povray", "+I" + std::string(kSceneName), "+O-"};
    for (const std::string& option : settings_.options()) args.push_back(option);
    if (withLibrary) args.push_back("+L" + std::string(kLibraryLink));
    child_.emplace(ChildProcess::start("povray", args, options, [&started](pid_t pid) {
        if (started) started(pid);
    }));
    if (child_->started()) {
        events_ = std::move(pendingEvents_);
        return;
    }
    const StartFailure failure = *child_->failure();
    child_.reset();
    const bool missing = failure.step == StartFailure::Step::Find ||
                         (failure.step == StartFailure::Step::Exec &&
                          (failure.error == ENOENT || failure.error == EACCES || failure.error == ENOTDIR));
    if (missing) {
        startFailure_ = RenderOutcome{RenderOutcome::Kind::NotInstalled, {}, std::string(kNotInstalledMessage)};
    } else {
        fail("Cannot start POV-Ray: " + hostReason(failure.error));
    }
}

void PovrayRender::readMessages() {
    char buffer[4096];
    // A bound on one call: a process of POV-Ray's that writes without end
    // must not keep the caller here.
    for (int reads = 0; reads < 256 && messages_.valid(); ++reads) {
        const ssize_t n = readSome(messages_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            static_cast<void>(messages_.close());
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
}

void PovrayRender::readPicture() {
    const std::size_t largest = largestPicture(settings_.renderWidth(), settings_.renderHeight());
    char buffer[64 * 1024];
    for (int reads = 0; reads < 256 && picture_.valid(); ++reads) {
        const ssize_t n = readSome(picture_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            static_cast<void>(picture_.close());
            break;
        }
        // Never more than the picture can be: the render ends there.
        if (pictureBytes_.size() + static_cast<std::size_t>(n) > largest) {
            pictureTooLarge_ = true;
            static_cast<void>(picture_.close());
            break;
        }
        pictureBytes_.append(buffer, static_cast<std::size_t>(n));
    }
}

void PovrayRender::readOutput() {
    if (done()) return;
    // Looked at before the reads, so that all POV-Ray sent before it ended
    // is read now.
    const bool ended = child_->hasEnded();
    readMessages();
    readPicture();
    if (!pictureTooLarge_ && pictureIsWhole(pictureBytes_)) {
        // POV-Ray spends about a third of a second on its way out after
        // sending the picture: it is taken now, and the group ended.
        RenderedPicture read = renderedPicture(pictureBytes_, settings_.renderWidth(), settings_.renderHeight());
        if (read.picture) {
            taken_ = scaleImage(*read.picture, {settings_.shownWidth, settings_.shownHeight});
            finish();
            return;
        }
    }
    if (ended || pictureTooLarge_ || (!messages_.valid() && !picture_.valid())) finish();
}

void PovrayRender::waitForOutput(int maxMs) const {
    if (done()) return;
    pollfd p{events_.get(), POLLIN, 0};
    ::poll(&p, 1, maxMs);
}

RenderOutcome PovrayRender::runToEnd() {
    constexpr int kWaitMs = 100;
    while (!done()) {
        waitForOutput(kWaitMs);
        readOutput();
    }
    return outcome();
}

void PovrayRender::finish() {
    // Nothing more is read from them: a failed close loses nothing.
    static_cast<void>(events_.close());
    static_cast<void>(messages_.close());
    static_cast<void>(picture_.close());
    if (!child_ || child_->status()) return;
    child_->endGroup();
    status_ = child_->status().value_or(0);
}

void PovrayRender::cancel() {
    cancelled_ = true;
    // SIGKILL at once: POV-Ray takes half a second to end on SIGTERM, and
    // nothing it would send on the way out is wanted.
    finish();
}

RenderOutcome PovrayRender::outcome() const {
    if (startFailure_) return *startFailure_;
    if (cancelled_) return {RenderOutcome::Kind::Cancelled, {}, std::string(kRenderCancelledMessage)};
    if (taken_) return {RenderOutcome::Kind::Picture, *taken_, {}};
    return endedOutcome();
}

RenderOutcome PovrayRender::endedOutcome() const {
    const auto failed = [](std::string message) { return RenderOutcome{RenderOutcome::Kind::Failed, {}, std::move(message)}; };
    const std::string size = std::to_string(settings_.renderWidth()) + " x " + std::to_string(settings_.renderHeight());
    if (pictureTooLarge_) return failed("POV-Ray's picture is too large for " + size + " pixels");
    // A clean exit after a picture that is not the one asked for.
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0 && !pictureBytes_.empty()) {
        return failed(renderedPicture(pictureBytes_, settings_.renderWidth(), settings_.renderHeight()).problem);
    }
    if (WIFSIGNALED(status_) && WTERMSIG(status_) == SIGXCPU) return failed(processorBoundMessage());
    std::string problem = firstProblem(head_);
    // A bound of memory shows as POV-Ray's own words for it.
    if (problem.find("Out of memory") != std::string::npos || head_.find("std::bad_alloc") != std::string::npos) {
        return failed(memoryBoundMessage());
    }
    if (!problem.empty()) return failed(std::move(problem));
    if (WIFSIGNALED(status_)) return failed("POV-Ray ended by signal " + std::to_string(WTERMSIG(status_)));
    if (WIFEXITED(status_) && WEXITSTATUS(status_) != 0) {
        return failed("POV-Ray ended with status " + std::to_string(WEXITSTATUS(status_)));
    }
    return failed("POV-Ray sent no picture");
}

}  // namespace halvorin
