// The program's title as its screens show it, and the working file's name:
// each written once, for the screens, the scene and the benchmark.
#pragma once

namespace halvorin {

// The title at the top of the introduction and the catalogue.
inline constexpr char kTitle[] = "Halvorin v0.1";
// The working scene in the working folder: the header copied in at the
// start, a snippet appended per Enter, moved to its name at the save.
inline constexpr char kWorkingFile[] = "TEMP.POV";

}  // namespace halvorin
