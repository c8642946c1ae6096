// halvorin_prerender LIBRARY FOLDER JOBS: renders the F2 preview of every
// object of the library with the POV-Ray on PATH, JOBS at once, into FOLDER
// (made afresh), for installing beside the program. The version of that
// POV-Ray goes into FOLDER/POVRAY-VERSION, written last: a folder without it
// holds no previews the program uses.
#include "app/preview_pixels.hpp"
#include "app/shipped_previews.hpp"
#include "base/child_process.hpp"
#include "base/posix_file.hpp"
#include "preview/installed_previews.hpp"
#include "preview/povray_render.hpp"
#include "preview/preview_cache.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace halvorin;

namespace {

// `povray --version`, started by the same helper as every render.
std::string askVersion() {
    int fds[2];
    // An empty string is the one sign of failure here, and main stops on it before it touches the
    // folder.
    if (::pipe(fds) != 0) return {};
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    ChildOptions options;
    options.group = ChildOptions::Group::Session;
    options.searchPath = true;
    options.inputFromNull = true;
    options.output = writeEnd.get();
    options.diesWithProgram = true;
    options.onlyStandardDescriptors = true;
    ChildProcess child = ChildProcess::start("povray", {"povray", "--version"}, options);
    (void)writeEnd.close();
    // The parent's copy of the write end is already closed at this point. Were it still open, the
    // read below would never report the end of the output and the loop would hang.
    if (!child.started()) return {};
    std::string output;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), block, sizeof block);
        // The output may arrive in several pieces, so they are gathered until the end. An
        // interrupted read is repeated; any other error ends the loop with what has come so far.
        if (n > 0) {
            output.append(block, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    child.endGroup();
    return povrayVersionIn(output);
}

RenderOutcome renderOne(const std::string& scene, const std::string& library) {
    PovrayRender job(scene, PreviewPixels{}.settings(), library);
    while (!job.done()) {
        job.readOutput();
        // done is asked again because readOutput may have changed the answer since the loop test,
        // and a finished job should not be waited for.
        if (job.takeWholePicture() || job.done()) break;
        job.waitForOutput(job.allPixelsRendered() ? 2 : 100);
    }
    return job.outcome();
}

// One worker's share: scenes first, first + jobs, ...; the number that failed.
int renderShare(const ShippedScenes& shipped, std::size_t first, std::size_t jobs, const std::string& library,
                const fs::path& folder) {
    int failed = 0;
    // Stepping by jobs gives the workers separate shares without any talk between them: with 4
    // jobs, worker 1 takes scenes 1, 5, 9 and so on. A worker whose first lies past the last scene
    // does nothing and returns 0.
    for (std::size_t i = first; i < shipped.scenes.size(); i += jobs) {
        const ShippedScene& one = shipped.scenes[i];
        const RenderOutcome outcome = renderOne(one.scene, library);
        if (outcome.kind != RenderOutcome::Kind::Picture) {
            std::fprintf(stderr, "halvorin_prerender: no preview of DEF\\%s: %s\n", one.snippet.c_str(),
                         outcome.message.c_str());
            ++failed;
            // One failed scene does not end the share, so a single run reports all the scenes that
            // fail.
            continue;
        }
        const std::string bytes = encodeCacheEntry(outcome.picture);
        std::ofstream out(folder / (one.key + std::string(kPreviewEntrySuffix)), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "halvorin_prerender: cannot write the preview of DEF\\%s\n", one.snippet.c_str());
            ++failed;
        }
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: halvorin_prerender LIBRARY FOLDER JOBS\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const std::string library = fs::absolute(argv[1]).string();
    const fs::path folder = argv[2];
    // atoi gives 0 for text that is not a number, and max raises that to 1. A step of 0 would keep
    // renderShare on the same scene forever, and a negative number would become a huge count in
    // the cast.
    const std::size_t jobs = static_cast<std::size_t>(std::max(1, std::atoi(argv[3])));
    const std::string version = askVersion();
    if (version.empty()) {
        std::fprintf(stderr, "halvorin_prerender: POV-Ray did not tell its version\n");
        return 1;
    }
    const ShippedScenes shipped = shippedScenes(library, version);
    for (const std::string& reason : shipped.passedOver) std::printf("halvorin_prerender: no preview: %s\n", reason.c_str());
    std::error_code ec;
    // A folder that does not exist is no error here. Removing an old one also takes away its
    // version file, so a run that breaks off later does not pass for a complete one.
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "halvorin_prerender: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    // Puts the lines about passed-over scenes out before the workers report anything, and leaves
    // no buffered text for fork to copy into them.
    std::fflush(stdout);
    std::vector<pid_t> workers;
    for (std::size_t w = 0; w < jobs; ++w) {
        const pid_t pid = ::fork();
        // The child must end here, or it would go on with the loop and fork workers of its own.
        // The count is reduced to 0 or 1 because an exit status keeps only eight bits: 256
        // failures would read as success.
        if (pid == 0) ::_exit(renderShare(shipped, w, jobs, library, folder) == 0 ? 0 : 1);
        if (pid > 0) workers.push_back(pid);
    }
    // A fork that failed leaves its share unrendered, which fails the whole run, but the workers
    // that did start are still waited for.
    bool failed = workers.size() != jobs;
    for (const pid_t pid : workers) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A worker killed by a signal has no exit status of its own and counts as failed too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
    }
    if (failed) return 1;
    // Reached only when every worker succeeded. The temporary stream is closed at the end of this
    // statement, before the closing message is printed.
    std::ofstream(folder / kPovrayVersionFile) << version << "\n";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("halvorin_prerender: %zu previews by POV-Ray %s in %.1f s, %zu at once\n", shipped.scenes.size(),
                version.c_str(), seconds, jobs);
    return 0;
}
