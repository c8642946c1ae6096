// halvorin_prerender LIBRARY FOLDER JOBS: renders the F2 preview of every
// object of the library with the POV-Ray on PATH, JOBS at once (threads of
// this process, each with its own render), into FOLDER
// (made afresh), for installing beside the program. The version of that
// POV-Ray goes into FOLDER/POVRAY-VERSION, written last: a folder without it
// holds no previews the program uses.
#include "preview/shipped_previews.hpp"
#include "base/child_process.hpp"
#include "base/posix_file.hpp"
#include "preview/installed_previews.hpp"
#include "preview/picture_source.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Renders scenes next, next + 1, ... as the workers take them, each worker
// a thread with a render of its own; the number that failed. A render's
// start and end (its POV-Ray started, its folder made and removed, its
// entry in the signals' cleanup table) are taken one at a time.
class Renders {
public:
    Renders(const ShippedScenes& shipped, std::string library, fs::path folder)
        : shipped_(shipped), library_(std::move(library)), folder_(std::move(folder)) {}

    void work() {
        for (std::size_t i = next_++; i < shipped_.scenes.size(); i = next_++) {
            const ShippedScene& one = shipped_.scenes[i];
            const PictureSource source({}, {one.scene, library_, kInstalledSettings});
            std::unique_ptr<PictureRender> job;
            {
                const std::lock_guard<std::mutex> held(startsAndEnds_);
                job = source.render();
            }
            const RenderOutcome outcome = job->toEnd();
            {
                const std::lock_guard<std::mutex> held(startsAndEnds_);
                job.reset();
            }
            if (outcome.kind != RenderOutcome::Kind::Picture) {
                tell("no preview of DEF\\" + one.snippet + ": " + outcome.message);
                continue;
            }
            bool written = false;
            {
                const std::lock_guard<std::mutex> held(startsAndEnds_);  // its temporary file is in the table too
                written = writeInstalledPreview(folder_, one.key, outcome.picture);
            }
            if (!written) {
                tell("cannot write the preview of DEF\\" + one.snippet);
            }
        }
    }

    int failed() const { return failed_; }

private:
    void tell(const std::string& problem) {
        const std::lock_guard<std::mutex> held(told_);
        std::fprintf(stderr, "halvorin_prerender: %s\n", problem.c_str());
        ++failed_;
    }

    const ShippedScenes& shipped_;
    const std::string library_;
    const fs::path folder_;
    std::atomic<std::size_t> next_{0};
    std::mutex startsAndEnds_;
    std::mutex told_;
    int failed_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: halvorin_prerender LIBRARY FOLDER JOBS\n");
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const std::string library = fs::absolute(argv[1]).string();
    const fs::path folder = argv[2];
    const std::size_t jobs = static_cast<std::size_t>(std::max(1, std::atoi(argv[3])));
    const std::string version = askVersion();
    if (version.empty()) {
        std::fprintf(stderr, "halvorin_prerender: POV-Ray did not tell its version\n");
        return 1;
    }
    const ShippedScenes shipped = shippedScenes(library, version);
    for (const std::string& reason : shipped.passedOver) std::printf("halvorin_prerender: no preview: %s\n", reason.c_str());
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "halvorin_prerender: cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    std::fflush(stdout);
    Renders renders(shipped, library, folder);
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < jobs; ++w) workers.emplace_back([&renders] { renders.work(); });
    for (std::thread& worker : workers) worker.join();
    if (renders.failed() != 0) return 1;
    std::ofstream(folder / kPovrayVersionFile) << version << "\n";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("halvorin_prerender: %zu previews by POV-Ray %s in %.1f s, %zu at once\n", shipped.scenes.size(),
                version.c_str(), seconds, jobs);
    return 0;
}
