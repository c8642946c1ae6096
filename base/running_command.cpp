// The slot is two words a handler reads: the pid is cleared before the
// group changes and set last, so a handler never sees a pid with another
// child's group.
#include "base/running_command.hpp"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvorin {

namespace {

volatile sig_atomic_t commandPid = 0;
volatile sig_atomic_t commandGroup = 0;  // a ChildOptions::Group

ChildOptions::Group group() { return static_cast<ChildOptions::Group>(commandGroup); }

}  // namespace

void becomeSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

void setRunningCommand(pid_t pid, ChildOptions::Group kind) {
    commandPid = 0;
    commandGroup = static_cast<int>(kind);
    commandPid = pid;
}

void clearRunningCommand() { commandPid = 0; }

pid_t runningCommandPid() { return commandPid; }

ChildOptions::Group runningCommandGroup() { return group(); }

void endRunningCommand(int forward) {
    const pid_t pid = commandPid;
    if (pid <= 0) return;
    const ChildOptions::Group kind = group();
    const pid_t target = kind != ChildOptions::Group::Program ? -pid : pid;
    ::kill(target, forward);
    ::kill(target, SIGCONT);
    // The program is the subreaper of what its children start, so every
    // member of the group is its child or a child's descendant: the group is
    // gone when no child of the program is left in it.
    const auto reapedAll = [&] {
        int status = 0;
        pid_t r = 0;
        while ((r = ::waitpid(target, &status, WNOHANG)) > 0) {
        }
        return r < 0 && errno == ECHILD;
    };
    bool gone = false;
    for (int wait = 0; wait < 100 && !(gone = reapedAll()); ++wait) ::poll(nullptr, 0, 10);
    if (!gone) {
        ::kill(target, SIGKILL);
        int status = 0;
        while (::waitpid(target, &status, 0) > 0 || errno == EINTR) {
        }
    }
    if (kind == ChildOptions::Group::Foreground && ::tcgetpgrp(STDIN_FILENO) == pid) {
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    }
    commandPid = 0;
}

void stopRunningCommand() {
    const pid_t pid = commandPid;
    if (pid <= 0) return;
    switch (group()) {
    case ChildOptions::Group::Program: ::kill(pid, SIGTSTP); break;
    case ChildOptions::Group::Foreground: ::kill(-pid, SIGTSTP); break;
    case ChildOptions::Group::Session: ::kill(-pid, SIGSTOP); break;
    }
}

void continueRunningCommand() {
    const pid_t pid = commandPid;
    if (pid <= 0) return;
    const ChildOptions::Group kind = group();
    if (kind == ChildOptions::Group::Foreground && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
        ::tcsetpgrp(STDIN_FILENO, pid);
    }
    ::kill(kind != ChildOptions::Group::Program ? -pid : pid, SIGCONT);
}

}  // namespace halvorin
