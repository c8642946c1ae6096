// vfork and exec with the child's set-up between them, as posix_spawn does
// it: the child borrows the program's memory until its exec, so it needs no
// descriptor to report a failure and the program waits only until the exec.
// Between the two the child calls only async-signal-safe functions, changes
// no memory but the report, and never returns: the vectors it needs are
// built before.
#include "base/child_process.hpp"

#include "base/signals_held.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace halvorin {

namespace {

using Step = StartFailure::Step;

// What a child that failed before its exec leaves for its parent.
struct ChildReport {
    volatile int step = 0;
    volatile int error = 0;
};

[[noreturn]] void failInChild(ChildReport* report, Step step, int error) {
    report->step = static_cast<int>(step);
    report->error = error == 0 ? EINVAL : error;
    ::_exit(127);
}

// Signals the program ignores for reasons of its own (a failed write
// reports itself; Ctrl-C during a command is the command's): the child
// has them at their defaults again.
bool resetWhenIgnored(int sig) {
    for (const int s : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP}) {
        if (s == sig) return true;
    }
    return false;
}

// Every handler of the program back at the default before the mask opens:
// a signal that reaches the child before its exec must not run the
// program's handlers in it.
void defaultSignals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        const bool caught = old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN;
        if (!caught && !(old.sa_handler == SIG_IGN && resetWhenIgnored(sig))) continue;
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
    }
}

// A bound of the child's, never above the hard one it has: at the soft one
// of processor time the kernel sends SIGXCPU, a second later SIGKILL.
bool limit(int resource, rlim_t soft, rlim_t hard) {
    rlimit bound{};
    if (::getrlimit(resource, &bound) != 0) return false;
    if (bound.rlim_max != RLIM_INFINITY) hard = std::min(hard, bound.rlim_max);
    bound.rlim_max = hard;
    bound.rlim_cur = std::min(soft, hard);
    return ::setrlimit(resource, &bound) == 0;
}

// Every descriptor above standard error closed at the exec: close_range, or
// where the kernel is older than that, each one up to the limit.
bool closeOnExecAbove2(int highest) {
    if (::syscall(SYS_close_range, 3U, ~0U, static_cast<unsigned>(CLOSE_RANGE_CLOEXEC)) == 0) return true;
    if (errno != ENOSYS && errno != EINVAL) return false;
    for (int fd = 3; fd <= highest; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return true;
}

[[noreturn]] void runChild(const ChildOptions& o, const char* path, char* const* argv, ChildReport* report, pid_t parent,
                           int highestFd) {
    using Group = ChildOptions::Group;
    if (o.group == Group::Foreground) {
        // SIGTTOU is held back, so the child may take the foreground from
        // the program's group.
        if (::setpgid(0, 0) != 0) failInChild(report, Step::Group, errno);
        if (::tcsetpgrp(STDIN_FILENO, ::getpid()) != 0) failInChild(report, Step::Group, errno);
    } else if (o.group == Group::Session) {
        if (::setsid() < 0) failInChild(report, Step::Group, errno);
    }
    if (o.diesWithProgram) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failInChild(report, Step::Tie, errno);
        // The program may have ended before the tie was made.
        if (::getppid() != parent) ::_exit(127);
    }
    if (o.inputFromNull) {
        const int fd = ::open("/dev/null", O_RDONLY);
        if (fd < 0) failInChild(report, Step::Descriptors, errno);
        if (fd != STDIN_FILENO) {
            if (::dup2(fd, STDIN_FILENO) < 0) failInChild(report, Step::Descriptors, errno);
            ::close(fd);
        }
    }
    for (const int to : {STDOUT_FILENO, STDERR_FILENO}) {
        const int from = to == STDERR_FILENO && o.errorOutput >= 0 ? o.errorOutput : o.output;
        if (from < 0) continue;
        // dup2 onto itself would leave close-on-exec set.
        const int done = from == to ? ::fcntl(to, F_SETFD, 0) : ::dup2(from, to);
        if (done < 0) failInChild(report, Step::Descriptors, errno);
    }
    if (!o.workingFolder.empty() && ::chdir(o.workingFolder.c_str()) != 0) {
        failInChild(report, Step::Folder, errno);
    }
    defaultSignals();
    // setpriority, not nice(2): its result is not the new value, so -1 is an error.
    if (o.niceness != 0 && ::setpriority(PRIO_PROCESS, 0, o.niceness) != 0) failInChild(report, Step::Prepare, errno);
    if (o.addressSpace != 0 && !limit(RLIMIT_AS, o.addressSpace, o.addressSpace)) {
        failInChild(report, Step::Prepare, errno);
    }
    if (o.processorSeconds > 0) {
        const auto seconds = static_cast<rlim_t>(o.processorSeconds);
        if (!limit(RLIMIT_CPU, seconds, seconds + 1)) failInChild(report, Step::Prepare, errno);
    }
    if (o.syscallFilter != nullptr && !limit(RLIMIT_CORE, 0, 0)) failInChild(report, Step::Prepare, errno);
    if (o.confinement >= 0 || o.syscallFilter != nullptr) {
        // Landlock and seccomp ask for no new privileges, so a set-user-id
        // program run later cannot shed the confinement either.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) failInChild(report, Step::Confine, errno);
    }
    if (o.confinement >= 0 && ::syscall(SYS_landlock_restrict_self, o.confinement, 0U) != 0) {
        failInChild(report, Step::Confine, errno);
    }
    if (o.onlyStandardDescriptors && !closeOnExecAbove2(highestFd)) failInChild(report, Step::Descriptors, errno);
    // Last: the filter refuses calls the steps above make.
    if (o.syscallFilter != nullptr && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, o.syscallFilter) != 0) {
        failInChild(report, Step::Confine, errno);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, environ);
    failInChild(report, Step::Exec, errno);
}

}  // namespace

Errno findOnPath(const std::string& name, const char* path, std::string& found) {
    if (name.find('/') != std::string::npos) {
        found = name;
        return 0;
    }
    if (name.empty()) return ENOENT;
    Errno seen = ENOENT;
    std::string_view rest(path ? path : "/bin:/usr/bin");
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) {
                found = candidate;
                return 0;
            }
            seen = EACCES;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return seen;
}

void ChildProcess::launch(const std::string& program, const std::vector<std::string>& args,
                          void (*onStarted)(void*, pid_t), void* context) {
    std::string path = program;
    if (options_.searchPath) {
        if (const Errno error = findOnPath(program, std::getenv("PATH"), path)) {
            failure_ = StartFailure{Step::Find, error};
            return;
        }
    }
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    ChildReport report;
    rlimit files{};
    // Volatile: the vfork child shares this frame.
    const volatile int highestFd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                              ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 16)) - 1
                              : (1 << 16) - 1;
    // Held back until the child has run its exec (its group made, so the
    // handlers can end it) and the caller knows it; the child starts with
    // them held back too.
    const AllSignalsHeld held;
    const pid_t parent = ::getpid();
    const pid_t pid = ::vfork();
    if (pid == 0) runChild(options_, path.c_str(), argv.data(), &report, parent, highestFd);
    if (pid < 0) {
        failure_ = StartFailure{Step::Prepare, errno};
        return;
    }
    // Both sides make the group, so that it exists before either goes on.
    if (options_.group == ChildOptions::Group::Foreground) ::setpgid(pid, pid);
    pid_ = pid;
    if (report.error != 0) {
        failure_ = StartFailure{static_cast<Step>(report.step), report.error};
        wait(status_, 0);
        pid_ = -1;
        return;
    }
    if (onStarted) onStarted(context, pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : options_(other.options_),
      pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      status_(other.status_),
      failure_(other.failure_) {}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    if (!reaped_) {
        endGroup();
    } else {
        reapEndedMembers();
    }
}

pid_t ChildProcess::wait(int& status, int flags) {
    if (pid_ <= 0) return -1;
    for (;;) {
        const pid_t got = ::waitpid(pid_, &status, flags);
        if (got < 0 && errno == EINTR) continue;
        if (got == pid_ && !WIFSTOPPED(status) && !WIFCONTINUED(status)) {
            reaped_ = true;
            status_ = status;
        }
        return got;
    }
}

bool ChildProcess::hasEnded() const {
    if (pid_ <= 0 || reaped_) return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid != 0;
}

void ChildProcess::endGroup() {
    if (pid_ <= 0) return;
    if (!reaped_) {
        // The child is not waited for yet, so its id still names it and its
        // group, even when it has ended.
        ::kill(hasGroup() ? -pid_ : pid_, SIGKILL);
        int status = 0;
        wait(status, 0);
    }
    if (!hasGroup()) return;
    // Every member is a child of the program or of another member (the
    // program is the subreaper of what its children leave), and each is
    // killed: waiting for the group ends when the last of them is gone.
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(-pid_, &status, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
    }
}

void ChildProcess::reapEndedMembers() {
    if (pid_ <= 0 || !hasGroup()) return;
    int status = 0;
    while (::waitpid(-pid_, &status, WNOHANG) > 0) {
    }
}

}  // namespace halvorin
