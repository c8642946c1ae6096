// The working folder's lock: one run at a time in a folder, since every run
// starts, grows and moves the same TEMP.POV.
#pragma once

#include "base/posix_file.hpp"

#include <string>

namespace halvorin {

// An advisory lock (flock) on the folder's own descriptor, held for the run
// and dropped by the system when the process ends, however it ends. The
// descriptor is closed on exec, so commands the program runs do not hold it.
class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock on `folder`; throws StartupFailure when another run
    // holds it or the folder cannot be locked.
    void acquire(const std::string& folder);

private:
    UniqueFd folder_;
};

}  // namespace halvorin
