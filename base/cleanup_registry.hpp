// What must be undone when a signal ends the program, in one place: a fixed
// table of {function, context} pairs that owners put themselves into and
// take themselves out of, and that the signal handler runs through. The
// channels' pending output, the copies' temporary files and a preview's
// render folder each hold an entry while there is something to undo.
#pragma once

#include <cstddef>

namespace halvorin {

// Called from a signal handler: it must be async-signal-safe.
using CleanupFunction = void (*)(void* context) noexcept;

inline constexpr std::size_t kCleanupSlots = 16;

// One entry of the table while the object lives. The function and its
// context are complete before the entry is seen, and the entry is gone
// before the destructor returns, so a handler never runs a half-made or a
// dead one. Made and ended outside signal handlers, on one thread.
class Cleanup {
public:
    Cleanup(CleanupFunction function, void* context) noexcept;
    ~Cleanup();
    Cleanup(const Cleanup&) = delete;
    Cleanup& operator=(const Cleanup&) = delete;

    // False when the table was full: the owner's cleanup then waits for
    // its ordinary end.
    bool registered() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

// Runs every entry, in the order of the table's slots. Async-signal-safe:
// for the signal handlers (and a test).
void runCleanups() noexcept;

}  // namespace halvorin
