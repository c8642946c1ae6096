// The run's straight line of stages and the introduction screen.
#include "app/flow.hpp"

#include "app/catalogue_screen.hpp"
#include "app/credits.hpp"
#include "app/highlight_loop.hpp"
#include "app/names.hpp"
#include "app/program.hpp"
#include "app/scene_stages.hpp"
#include "app/splash.hpp"
#include "run/run_end.hpp"
#include "sysio/dos_path.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#ifndef HALVORIN_CONTACT
#define HALVORIN_CONTACT "halvorin@example.org"
#endif

namespace halvorin {

void initScreen(Program& program) {
    program.console.initTextScreen();
    program.console.clearScreen();
}

namespace {

// The introduction's own words, spelled as the program has always shown
// them: "desgined" and "comferatable" are kept on purpose.
constexpr std::array<const char*, 8> kIntroduction{
    "     Halvorin is in its earliest stages of development, if you wish, you",
    "may edit the main DEF files to your liking.  Halvorin is not meant to",
    "make full fledged POV files.  This program was desgined to help beginners",
    "and even advanced users more comferatable with the POV-Ray language.",
    "This version was designed to meet the POV-Ray v3.0 public beta test 7a",
    "for Win32s and Win95 specifications, if you have an earlier version this",
    "program may put unwanted data into your POV files...however you can make",
    "this more compatible by editing the NEWPOV.POV, *.DEF, and ENDPOV.POV files.",
};
constexpr std::array<const char*, 3> kInvitation{
    "     Anyone who can program in windows, let me know so this can become a",
    "better program, and have a GUI (Graphical User Interface) that will make",
    "people be more at home with the program.",
};

// The same screen in the --preview run, saying what holds for it: the
// POV-Ray it is made for, its keys, and where the scene goes.
constexpr std::array<const char*, 8> kPreviewIntroduction{
    "     Halvorin puts POV-Ray scenes together from ready-made objects, so you",
    "need not write the scene language. It is made for POV-Ray 3.7; the objects",
    "are the DEF files of this folder, listed in INSERT.TXT and the pages that",
    "PAGES.TXT names. Edit them to your liking, or add your own.",
    "     The arrows move the highlight, Enter inserts the object, Backspace",
    "takes the newest insert back, PgDn and PgUp turn the pages, F2 shows the",
    "object as POV-Ray renders it and F5 the scene so far, any key returns.",
    "Escape saves: the scene, kept in TEMP.POV here, goes to the name you type.",
};
constexpr std::array<const char*, 3> kPreviewInvitation{
    "     Render the saved scene from this folder with povray -D +Iscene.pov",
    "(the picture goes beside it, as scene.png); the credits at the end give",
    "the command for the name you chose.",
};

}  // namespace

void showIntroduction(Program& program) {
    Console& con = program.console;
    con.setColor(colour::LightCyan);
    con.locate(1, 33);
    con.printLine(kTitle);
    // The --preview run's words are light blue, readable on black.
    con.setColor(program.previewMode ? colour::LightBlue : colour::Blue);
    con.printLine("");
    for (const char* line : program.previewMode ? kPreviewIntroduction : kIntroduction) con.printLine(line);
    con.printLine("");
    con.printLine("");
    con.setColor(colour::Cyan);
    for (const char* line : program.previewMode ? kPreviewInvitation : kInvitation) con.printLine(line);
    con.setColor(colour::Magenta);
    con.printLine("");
    con.printLine(std::string("My e-mail address is: ") + HALVORIN_CONTACT);
    con.setColor(colour::LightBlue);
    con.locate(TextScreen::kRows, 1);
    con.printText("Press any key to continue");
    // The keys typed so far go with pollKey until it gives nothing, as the
    // introduction always did, not with drainKeys: this loop stops at the
    // first key the console swallows, leaves a lone Escape that still waits
    // for its timeout to be the key that continues, and reads redirected
    // input to its end, which ends the run.
    while (!con.pollKey().empty()) {
    }
    con.waitKey();
}

int runProgram(Program& program) {
    RunPlan run;
    bool readingCatalogue = false;
    run.stages = [&program, &readingCatalogue] {
        // Before anything is drawn or touched: a second run in this folder
        // would start TEMP.POV again under the first one.
        program.runLock.acquire(program.workingFolder);
        program.console.start();
        initScreen(program);
        showSplash(program);
        // Asked once the splash viewer, which reads the keyboard itself, has
        // ended: an answer that comes after the wait would end the splash as
        // a key; the introduction's key loop knows it for an answer.
        if (program.previewMode) program.previewPixels = choosePreviewPixels(program.console, forcedGraphics(std::getenv(kGraphicsVariable)));
        showIntroduction(program);
        seedWorkingFile(program);
        readingCatalogue = true;
        if (program.previewMode) {
            showPagedCatalogue(program);
        } else {
            showCatalogueScreen(program);
        }
        readingCatalogue = false;
        runHighlightLoop(program);
        finishAndSave(program);
        showCredits(program);
    };
    // The end of the keyboard's input ends the run as the credits do, but a
    // run that saved nothing has failed: TEMP.POV keeps the scene.
    run.normalStatus = [&program] { return program.sceneSaved ? kExitNormal : kExitFailure; };
    run.channels = &program.channels;
    const int status = runToEnd(program.console, run);
    // Once the terminal is given back: a run stopped because this folder has
    // no catalogue says how to make a working folder.
    if (readingCatalogue && missingOnHost(program.workingFolder, "INSERT.TXT")) {
        std::fputs("halvorin: no INSERT.TXT here; make a working folder with: halvorin --new DIR\n", stderr);
    }
    return status;
}

}  // namespace halvorin
