// The program's states, made for a run in a folder on a terminal.
#include "app/program.hpp"

#include <utility>

namespace halvorin {

Program::Program(std::string folder, TerminalPort& terminal, TerminalFamily family)
    : workingFolder(std::move(folder)),
      console(terminal, family),
      channels(workingFolder),
      flushOnSignal([](void* self) noexcept { static_cast<Channels*>(self)->flushForSignal(); }, &channels) {}

}  // namespace halvorin
