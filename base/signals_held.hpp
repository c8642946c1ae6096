// Every signal held back for the life of the object, and the mask the thread
// had given back when it goes: for a step that a handler must see either
// not begun or done (a child started and named, a file made and entered in
// the cleanup table).
#pragma once

#include <csignal>

namespace halvorin {

class AllSignalsHeld {
public:
    AllSignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, &saved_);
    }
    ~AllSignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    AllSignalsHeld(const AllSignalsHeld&) = delete;
    AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

private:
    sigset_t saved_{};
};

}  // namespace halvorin
