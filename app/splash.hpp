// Stage 2: the splash picture, shown by the outside viewer PCXSHOW.
#pragma once

namespace halvorin {

struct Program;

void showSplash(Program& program);

}  // namespace halvorin
