// Three ways to append a snippet file to the end of another, timed: through
// the channel layer as the program inserts a snippet, in the plain 512-byte
// writes that set the floor, and with cat.
#pragma once

#include <string>

namespace halvorin::bench {

// DEF\<snippet> of the working folder appended to TEMP.POV line by line,
// through the same calls as the program's insert. Seconds taken.
double appendThroughChannels(const std::string& workingFolder, const std::string& snippet);
// The same insert as the --preview run makes it: TEMP.POV and the snippet's
// lines written to a new file that replaces TEMP.POV when it is whole.
double insertWhole(const std::string& workingFolder, const std::string& snippet);
// A catalogue file of the working folder read as a page of the --preview
// run is read (its lines through a reading channel). Seconds taken.
double readCatalogueFile(const std::string& workingFolder, const std::string& name);
// NEWPOV.POV copied to TEMP.POV as a run starts its scene. Seconds taken.
double copyHeader(const std::string& workingFolder);
// 64 KiB reads and 512-byte write(2)s onto a file opened for appending.
double appendInPlainWrites(const std::string& source, const std::string& target);
// /bin/cat source with its standard output appending to target.
double appendWithCat(const std::string& source, const std::string& target);

}  // namespace halvorin::bench
