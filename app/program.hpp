// The program's single-instance states and the eight stages of a run.
#pragma once

#include "app/catalogue.hpp"
#include "console/console.hpp"
#include "sysio/channels.hpp"
#include "sysio/run_lock.hpp"

#include <string>

namespace halvorin {

struct Program {
    // A run in `folder` on the given terminal, which outlives it (the
    // process's own terminal, or a test's).
    Program(std::string folder, TerminalPort& terminal, TerminalFamily family);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    std::string workingFolder;  // the root of drive C:
    RunLock runLock;            // held from the start to the end of the run
    Console console;
    Channels channels;
    Catalogue catalogue;
    bool previewMode = false;  // --preview: F2 and F5 at the catalogue show previews
    // The scene was moved to its name: only then does the run end with 0.
    bool sceneSaved = false;
};

// The stages, in the order the run takes them.
void initScreen(Program& program);
void showSplash(Program& program);
void showIntroduction(Program& program);
void seedWorkingFile(Program& program);
void showCatalogueScreen(Program& program);
void runHighlightLoop(Program& program);
void insertSnippet(Program& program, int index);
void finishAndSave(Program& program);
[[noreturn]] void showCredits(Program& program);

// Runs every stage and ends the run: normally, through the fatal stop, a
// break or a failed start. Returns the exit status.
int runProgram(Program& program);

}  // namespace halvorin
