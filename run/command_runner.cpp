// The command runner on POSIX: the interpreter started by the one child
// starter (vfork and exec, base/child_process) as a job of its own, the
// terminal handed over with the user's modes and signals, and taken back
// after.
#include "run/command_runner.hpp"

#include "base/child_process.hpp"
#include "base/running_command.hpp"
#include "console/signal_handlers.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace halvorin {

namespace {

constexpr std::string_view kComspec = "COMSPEC=";

// The program ignores SIGINT and SIGQUIT while the child runs, so a Ctrl-C
// typed for the command stops the command and not the program.
class IgnoreInterrupts {
public:
    IgnoreInterrupts() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &oldInt_);
        ::sigaction(SIGQUIT, &ignore, &oldQuit_);
    }
    ~IgnoreInterrupts() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGQUIT, &oldQuit_, nullptr);
    }
    IgnoreInterrupts(const IgnoreInterrupts&) = delete;
    IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldQuit_ {};
};

// Starts the interpreter and waits for it; the errno of a failed start, or 0.
// When the program has the terminal, the interpreter runs as a job of its
// own that has the terminal meanwhile: keys typed for it (Ctrl-C, Ctrl-Z)
// reach it and what it starts, and a signal that ends the program ends that
// whole group first. Otherwise it runs in the program's own group.
int spawnAndWait(const std::string& path, const std::vector<std::string>& tail) {
    std::vector<std::string> args{path};
    args.insert(args.end(), tail.begin(), tail.end());
    ChildOptions options;
    const bool ownGroup = programHasForeground();
    // The child leads a new group and makes it the terminal's foreground
    // before it runs the interpreter (its signals still held back, so no
    // SIGTTOU), so it never meets SIGTTIN.
    if (ownGroup) options.group = ChildOptions::Group::Foreground;
    ChildProcess child = ChildProcess::start(path, args, options, [ownGroup](pid_t pid) {
        setRunningCommand(pid, ownGroup ? ChildOptions::Group::Foreground : ChildOptions::Group::Program);
    });
    if (!child.started()) {
        // A child that could not run the interpreter may have taken the
        // terminal before it ended.
        if (ownGroup) takeForegroundBack();
        return child.failure()->error;
    }
    for (;;) {
        int status = 0;
        const pid_t r = child.wait(status, ownGroup ? WUNTRACED : 0);
        if (r == child.pid() && WIFSTOPPED(status)) {
            stopWithCommand();
            continue;
        }
        break;
    }
    // What the command left behind and has ended is reaped as the child goes.
    if (ownGroup) takeForegroundBack();
    clearRunningCommand();
    return 0;
}

}  // namespace

std::string interpreterPath(char** environment) {
    for (char** entry = environment; entry && *entry; ++entry) {
        const std::string_view e(*entry);
        if (e.substr(0, kComspec.size()) == kComspec) return std::string(e.substr(kComspec.size()));
    }
    return "/bin/sh";
}

std::vector<std::string> commandTail(std::string_view commandLine) {
    if (commandLine.empty()) return {};
    return {"-c", std::string(commandLine)};
}

void runCommand(Console& console, std::string_view commandLine, const CallSite& where) {
    if (commandLine.size() > kMaxCommandLine) fatalError(IllegalFunctionCall, where);
    const auto tail = commandTail(commandLine);
    const std::string path = interpreterPath(environ);
    int failure = 0;
    console.handOver();
    {
        const IgnoreInterrupts quiet;
        failure = spawnAndWait(path, tail);
    }
    console.takeBack();
    if (failure == ENOMEM || failure == EAGAIN) fatalError(OutOfMemory, where);
    if (failure != 0) fatalError(IllegalFunctionCall, where);
}

}  // namespace halvorin
