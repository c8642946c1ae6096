// What a scene could write through POV-Ray, looked for in its text: for a
// kernel that cannot confine POV-Ray, where such a scene is not rendered.
#pragma once

#include <string>
#include <string_view>

namespace halvorin {

// Whether POV-Ray might write a file while it parses the scene: an #fopen
// for writing or appending (or one whose mode cannot be read), a save_file
// (photons, radiosity), or Parse_String, which writes through #fopen in
// POV-Ray's own library. The files the scene #includes are looked at too,
// where POV-Ray would find them in includeFolder or by an absolute name;
// an #include whose name is not written out as a string could be anything
// and counts as writing. Comments are passed over; text in strings is not.
bool sceneMayWrite(std::string_view scene, const std::string& includeFolder);

}  // namespace halvorin
