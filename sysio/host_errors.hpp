// The one table that turns host errno values into what the user is told:
// the system's error numbers, for a stop, and the words of a reason, for a
// refusal the user can answer (a save asked for again) or a line that says
// why something was not done. Every host error the program words goes
// through it; the host's own text (strerror) only where it has no row.
#pragma once

#include <string>

namespace halvorin {

// What the host was asked to do when it failed; it picks the number that an
// errno without a row of its own gets.
enum class HostAction {
    OpenForReading,   // unknown failures: "File not found"
    OpenForAppending, // unknown failures: "Path/File access error"
    Transfer,         // a read, write or close: "Path/File access error"
};

// The error number for errno `error` met during `action`.
int hostErrorNumber(int error, HostAction action);

// The words for errno `error` in a Reason: its row of the table, else the
// host's own text (strerror).
std::string hostReason(int error);

// The words for an entry that is no regular file, by its type (st_mode):
// "that is a folder", "that is a device, not a file" and so on.
std::string notAFileReason(unsigned mode);

}  // namespace halvorin
