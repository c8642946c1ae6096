// Whole-file copies of the scene builder: starting a file as a copy of
// another, and adding the text of one file to the end of another.
#pragma once

#include <string>
#include <string_view>

namespace halvorin {

// Makes `toName` a byte-for-byte copy of `fromName`, replacing an old file.
// The copy is written beside the target and renamed over it, so on any
// failure (fromName unreadable, the disk full) the target stays as it was
// and the result is false. Names are DOS names under the working folder.
bool copyFileReplacing(const std::string& workingFolder, std::string_view fromName, std::string_view toName);

// Adds the bytes of `fromName` before its first 0x1A (all of them when it has
// none) to the end of `toName`, creating it when missing, with no end-of-file
// mark of its own. On failure `toName` is cut back to its old length and the
// result is false.
bool appendTextOf(const std::string& workingFolder, std::string_view fromName, std::string_view toName);

}  // namespace halvorin
