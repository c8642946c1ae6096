// What a scene could write through POV-Ray, looked for in its text: for a
// kernel that cannot confine POV-Ray, where such a scene is not rendered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// Where POV-Ray looks for the files a scene includes: the folder it runs
// in, the working folder, and the folders of its own library.
struct SceneSearch {
    std::string includeFolder;
    std::string renderFolder;
    std::vector<std::string> libraryFolders;
};

// Whether POV-Ray might write a file while it parses the scene: an #fopen
// for writing or appending (or one whose mode cannot be read), a save_file
// (photons, radiosity), or Parse_String, which writes through #fopen in
// POV-Ray's own library. The files the scene #includes are looked at too,
// wherever POV-Ray would find them; those of its library count only by the
// macros of theirs that write and that the scene calls. An #include whose
// name is not written out as a string could be anything and counts as
// writing. Comments are passed over; text in strings is not.
bool sceneMayWrite(std::string_view scene, const SceneSearch& search);

// The library folders POV-Ray's settings name (POVINI, ~/.povray/*/povray.ini,
// /etc/povray/*/povray.ini).
std::vector<std::string> povrayLibraryFolders();

}  // namespace halvorin
