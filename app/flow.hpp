// The run's straight line of stages, and the screens of its own: the text
// screen made ready and the introduction.
#pragma once

namespace halvorin {

struct Program;

// Stage 1: the text screen, cleared.
void initScreen(Program& program);
// Stage 3: the introduction, until a key.
void showIntroduction(Program& program);

// Runs every stage and ends the run: normally, through the fatal stop, a
// break or a failed start. Returns the exit status.
int runProgram(Program& program);

}  // namespace halvorin
