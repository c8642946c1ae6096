// Whole-file copies of the scene builder: starting a file as a copy of
// another, and adding the text of one file to the end of another; and the
// one stream copy that every copy of a file's bytes goes through.
#pragma once

#include "base/fatal.hpp"
#include "base/outcome.hpp"

#include <limits>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace halvorin {

// Where streamInto stops besides the end of the file: nowhere else, or at
// the first 0x1A, the end of a text.
enum class StreamEnd { FileEnd, EndOfText };

// Copies the bytes of `from`, from its offset on, to `to` in blocks of
// kFileBlockSize: at most `limit` bytes (a limit keeps a file appended to
// itself from growing for ever), and with StreamEnd::EndOfText only those
// before the first 0x1A. The holes of a sparse `from` are passed over, not
// read, and stay holes in `to`, which must be a regular file with nothing
// at or after its offset. 0, or the errno of the first failed read or write.
[[nodiscard]] Errno streamInto(int from, int to, off_t limit = std::numeric_limits<off_t>::max(),
                               StreamEnd end = StreamEnd::FileEnd);

// Makes `toName` a byte-for-byte copy of `fromName`, replacing an old file
// (a symbolic link of that name is replaced, never followed). The copy is
// written to a temporary file beside the target and renamed over it.
// A `fromName` that does not exist is passed over: false, nothing changed.
// Every other failure (fromName not a regular file or unreadable, no
// descriptor left, the disk full) stops the run through fatalError with the
// host error's message; the target then stays as it was and the temporary
// file is gone. True when the copy is in place. Names are DOS names under
// the working folder.
bool copyFileReplacing(const std::string& workingFolder, std::string_view fromName, std::string_view toName,
                       const CallSite& where = CallSite::current());

// Adds the text of fromName (its bytes before its first 0x1A) to toName as
// the append channels add text: it starts at the first 0x1A among toName's
// last 128 bytes, written over, or at its end; a 0x1A further back stays
// with everything after it, so nothing written to toName is ever cut. A
// missing fromName adds nothing (toName is still cut at a 0x1A in its
// tail); a missing toName is created when there is something to add.
// toName must be a regular file, never reached through a symbolic link. A
// failure stops the run through fatalError, with toName cut back to where
// the text was to start: never half of fromName. True when fromName was
// found and added.
bool appendTextOf(const std::string& workingFolder, std::string_view fromName, std::string_view toName,
                  const CallSite& where = CallSite::current());

}  // namespace halvorin
