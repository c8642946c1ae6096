// The one table that turns host errno values into the system's error numbers.
#pragma once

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

}  // namespace halvorin
