// The scenes a preview shows, put together: the object's (its snippet as
// Enter inserts it, framed), the scene so far (a copy of TEMP.POV with the
// footer), and a file named on the command line (--view).
#include "app/preview.hpp"

#include "app/names.hpp"
#include "app/preview_picture.hpp"
#include "app/preview_progress.hpp"
#include "app/preview_render.hpp"
#include "app/program.hpp"
#include "base/exit_status.hpp"
#include "preview/framing.hpp"
#include "preview/picture_source.hpp"
#include "preview/scene_files.hpp"
#include "run/run_end.hpp"
#include "sysio/dos_path.hpp"
#include "sysio/scene_insert.hpp"
#include "sysio/text_reader.hpp"
#include "sysio/whole_regular_file.hpp"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <new>

namespace halvorin {

namespace {

// A file of the working folder by its DOS name; the reason when it cannot be read.
struct FileText {
    std::string bytes;
    std::string problem;
    bool missing = false;  // no file of that name: the problem is "File not found"
};

// Why a file could not be read for a preview, after its name.
std::string readProblem(const WholeRegularFile& file, const char* use) {
    switch (file.problem) {
    case WholeRegularFile::Problem::None:
        return {};
    case WholeRegularFile::Problem::NotRegular:
        return "not a regular file";
    case WholeRegularFile::Problem::TooLarge:
        return "larger than " + previewLimitText() + ", too large to " + use;
    case WholeRegularFile::Problem::Failed:
        break;
    }
    return std::string(errorMessage(file.fault));
}

// Read as the insert opens a file (never waiting, regular files only), and
// no more than a preview renders.
FileText readDosFile(const Program& program, const std::string& name) {
    const PathResult host = hostPathOf(program.workingFolder, name, HostAction::OpenForReading);
    if (host.fault != 0) return {{}, std::string(errorMessage(host.fault)) + ": " + name};
    WholeRegularFile file = readWholeRegularFile(host.path, kPreviewSceneLimit);
    const std::string shown = name.starts_with(".\\") ? name.substr(2) : name;
    if (file.problem == WholeRegularFile::Problem::Failed) {
        std::error_code ec;
        const bool missing = std::filesystem::symlink_status(host.path, ec).type() == std::filesystem::file_type::not_found;
        return {{}, readProblem(file, "preview") + ": " + shown, missing};
    }
    if (!file.ok()) return {{}, shown + " is " + readProblem(file, "preview")};
    return {std::move(file.bytes), {}};
}

// A template or the working file, which the insert and the save pass over
// when it is missing: the preview shows what there is without it.
FileText readPassedOver(const Program& program, const std::string& name) {
    FileText file = readDosFile(program, name);
    if (file.missing) file.problem.clear();
    return file;
}

// "This scene at the size previews are drawn in now".
PictureSource sourceNow(const Program& program, const std::string& scene, bool installed) {
    return PictureSource(PictureStores::fromEnvironment(installed ? program.installedPreviews : std::string()),
                         {scene, program.workingFolder, program.previewPixels.settings()});
}

// The picture at the terminal's size made by the background render while
// an installed preview drawn larger is shown: it goes before everything
// else the background has to do.
class BackgroundSharper final : public SharperPicture {
public:
    BackgroundSharper(Program& program, const std::string& scene)
        : program_(program), scene_(scene), source_(sourceNow(program, scene, false)) {}

    void begin() override {
        BackgroundRender& background = program_.background;
        started_ = PreviewClock::now();
        background.resume();
        background.startObject(scene_, program_.workingFolder, program_.previewPixels.settings(), true);
        settled_ = background.settled() - 1;  // looked at once
    }
    int descriptor() const override { return program_.background.descriptor(); }
    int waitMs() const override {
        const BackgroundRender& background = program_.background;
        if (background.running()) return background.waitMs();
        return background.waiting() ? 0 : -1;
    }
    std::optional<SharperOutcome> look() override {
        BackgroundRender& background = program_.background;
        if (background.waiting()) {
            background.startWaiting();
        } else if (background.running()) {
            background.service();
            // The program's modes again once POV-Ray has ended: a second wall
            // behind the filter, which refuses it every terminal ioctl.
            if (!background.running()) program_.console.keepModes();
        }
        if (background.settled() == settled_) return std::nullopt;
        settled_ = background.settled();
        if (auto kept = source_.find()) {
            return SharperOutcome{std::move(kept->picture),
                                  "rendered at full size in " + secondsText(PreviewClock::now() - started_)};
        }
        const std::string& key = source_.key();
        if (background.hasObject(key)) return std::nullopt;
        if (background.objectFailureKey() == key && !background.objectFailure().empty()) {
            return SharperOutcome{std::nullopt, "installed preview; no sharper one: " + background.objectFailure()};
        }
        return SharperOutcome{std::nullopt, "installed preview, no sharper one kept"};
    }

private:
    Program& program_;
    std::string scene_;
    PictureSource source_;  // the cache alone
    PreviewClock::time_point started_{};
    int settled_ = 0;
};

// Shows the scene over the catalogue: a picture until a key, then the
// catalogue again as the cells hold it; a failure as a notice on row 25.
void previewAndReturn(Program& program, const std::string& what, const FileText& scene,
                      const ProblemPlace& place = {}, bool shipped = false) {
    Console& con = program.console;
    if (!con.drawsOnTerminal()) return;
    program.previewPixels.followCells(con);
    Shown shown;
    if (scene.problem.empty()) {
        BackgroundSharper sharper(program, scene.bytes);
        PreviewRequest request{what, scene.bytes, program.workingFolder, place, &program.cacheRefusalTold,
                               program.previewPixels, shipped ? program.installedPreviews : std::string()};
        // One POV-Ray at a time: the background render makes way.
        request.makeWay = [&program] { program.background.pause(); };
        request.sharper = &sharper;
        shown = showPreview(con, request, true);
    } else {
        showPreviewFailure(con, scene.problem);
    }
    // A render the user cancelled is not started again behind their back.
    if (shown.cancelled) {
        program.background.stop();
        return;
    }
    program.background.resume();
}

// Whatever putting the scene together throws (memory running out included)
// is its notice on row 25, never the end of the run; the program's own
// fatal errors still go to the fatal stop.
template <typename Make>
void guardPreview(Program& program, Make&& make) {
    std::string message;
    try {
        make();
        return;
    } catch (const FatalError&) {
        throw;
    } catch (const std::bad_alloc&) {
        message = "Not enough memory for the preview";
    } catch (const std::exception& failure) {
        message = std::string("The preview failed: ") + failure.what();
    }
    if (program.console.drawsOnTerminal()) showPreviewFailure(program.console, message);
}

// An object's F2 scene: the object framed, or a light, sky or camera shown
// on a stage, the program's own scene text around the snippet as Enter
// inserts it; and where POV-Ray's problems lie in the user's files.
struct ObjectPreview {
    FileText scene;
    std::string what;  // row 25's name of it
    ProblemPlace place;
};

ObjectPreview objectSceneOf(const Program& program, int index) {
    const std::string snippetName = program.catalogue.snippetName(index);
    const FileText header = readPassedOver(program, "NEWPOV.POV");
    const FileText snippet = readDosFile(program, ".\\DEF\\" + snippetName);
    ObjectPreview made;
    FileText& scene = made.scene;
    scene.problem = header.problem.empty() ? snippet.problem : header.problem;
    // The object framed, or a light, sky or camera shown on a stage: the
    // program's own scene text around the snippet as Enter inserts it.
    const ObjectScene object = objectScene(header.bytes, snippet.bytes);
    // A snippet that Enter could not insert (a line too long) is not shown.
    if (object.fault != 0 && scene.problem.empty()) {
        scene.problem = std::string(errorMessage(object.fault)) + ": DEF\\" + snippetName;
    }
    const FramedScene& framed = object.framed;
    scene.bytes = framed.text;
    const std::string snippetPlace = "DEF\\" + printable(snippetName);
    made.what = "\"" + printable(program.catalogue.label(index)) + "\" (" + snippetPlace + ")";
    made.place = [framed, snippetPlace](std::string_view problem) {
        return placeProblem(problem, framed, kPreviewSceneName, "NEWPOV.POV", snippetPlace);
    };
    return made;
}

void previewObjectOf(Program& program, int index) {
    const ObjectPreview object = objectSceneOf(program, index);
    previewAndReturn(program, object.what, object.scene, object.place, true);
}

// Read, never opened for writing: the preview works on a copy.
FileText sceneSoFar(const Program& program) {
    FileText scene = readPassedOver(program, kWorkingFile);
    const FileText footer = readPassedOver(program, "ENDPOV.POV");
    if (scene.problem.empty()) scene.problem = footer.problem;
    scene.bytes += textBeforeEnd(footer.bytes);
    return scene;
}

void previewSceneSoFar(Program& program) {
    previewAndReturn(program, std::string("the scene so far (") + kWorkingFile + ")", sceneSoFar(program));
}

}  // namespace

void previewObject(Program& program, int index) {
    guardPreview(program, [&] { previewObjectOf(program, index); });
}

void previewScene(Program& program) {
    guardPreview(program, [&] { previewSceneSoFar(program); });
}

void renderSceneInBackground(Program& program) {
    if (!program.console.drawsOnTerminal() || !program.console.inputIsTerminal()) return;
    // Nothing of it is told: F5 tells what it meets.
    try {
        FileText scene = sceneSoFar(program);
        if (!scene.problem.empty()) return;
        program.background.start(std::move(scene.bytes), program.workingFolder, program.previewPixels.settings());
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception&) {
        program.background.stop();
    }
}

PictureAtHand objectPictureAtHand(Program& program, int index) {
    const ObjectPreview object = objectSceneOf(program, index);
    if (!object.scene.problem.empty()) return {std::nullopt, object.scene.problem, false};
    const PictureSource source = sourceNow(program, object.scene.bytes, true);
    if (!source.refusal().empty()) return {std::nullopt, source.refusal(), false};
    if (!source.keeps()) return {std::nullopt, "F2 renders it (it names files of its folder)", false};
    if (auto found = source.find()) {
        if (found->from == FoundPicture::From::Cache) return {std::move(found->picture), "from the cache", false};
        return {std::move(found->picture), found->scaled ? "installed preview, sharper one coming" : "installed preview",
                found->scaled};
    }
    const BackgroundRender& background = program.background;
    if (background.objectFailureKey() == source.key() && !background.objectFailure().empty()) {
        return {std::nullopt, background.objectFailure(), false};
    }
    return {std::nullopt, "rendering in the background", true};
}

void renderObjectInBackground(Program& program, int index) {
    if (!program.console.drawsOnTerminal() || !program.console.inputIsTerminal()) return;
    try {
        const ObjectPreview object = objectSceneOf(program, index);
        if (!object.scene.problem.empty()) return;
        // A render that failed is not tried again until the scene changes.
        if (program.background.objectFailureKey() == sourceNow(program, object.scene.bytes, false).key()) return;
        program.background.startObject(object.scene.bytes, program.workingFolder, program.previewPixels.settings(),
                                       false);
    } catch (const FatalError&) {
        throw;
    } catch (const std::exception&) {
    }
}

PictureAtHand scenePictureAtHand(Program& program) {
    const FileText scene = sceneSoFar(program);
    if (!scene.problem.empty()) return {std::nullopt, scene.problem, false};
    const PictureSource source = sourceNow(program, scene.bytes, false);
    if (!source.refusal().empty()) return {std::nullopt, source.refusal(), false};
    if (!source.keeps()) return {std::nullopt, "F5 renders it (it names files of its folder)", false};
    if (auto found = source.find()) return {std::move(found->picture), {}, false};
    return {std::nullopt, program.background.hasScene() ? "rendering in the background" : "not rendered (F5 tells why)",
            false};
}

int viewSceneFile(Program& program, const std::string& path) {
    const WholeRegularFile scene = readWholeRegularFile(path, kPreviewSceneLimit);
    if (!scene.ok()) {
        std::fprintf(stderr, "halvorin: cannot read the scene %s: %s\n", printable(path).c_str(),
                     readProblem(scene, "view").c_str());
        return kExitFailure;
    }
    Console& con = program.console;
    Shown shown;
    RunPlan run;
    run.stages = [&] {
        con.start();
        const PreviewPixels pixels = choosePreviewPixels(con, forcedGraphics(std::getenv(kGraphicsVariable)));
        con.clearScreen();
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
        shown = showPreview(con,
                            {printable(path), scene.bytes, ec ? program.workingFolder : folder.string(), {},
                             &program.cacheRefusalTold, pixels, {}},
                            false);
        con.clearScreen();
    };
    run.normalStatus = [&shown] {
        if (shown.picture) return kExitNormal;
        // POV-Ray's own words, which a scene's #error fills: never raw.
        std::fprintf(stderr, "halvorin: %s\n", printable(shown.message).c_str());
        return kExitFailure;
    };
    // The view opens no channel, and memory running out is told on
    // standard error: the view has no screen of the program's to stop on.
    run.outOfMemoryStops = false;
    return runToEnd(con, run);
}

}  // namespace halvorin
