// The splash picture through the command runner.
#include "app/splash.hpp"

#include "app/program.hpp"
#include "run/command_runner.hpp"

namespace halvorin {

void showSplash(Program& program) { runCommand(program.console, "PCXSHOW WRENHOLT.PCX"); }

}  // namespace halvorin
