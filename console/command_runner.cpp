// The command runner on POSIX: posix_spawn of the interpreter as a job of
// its own, the terminal handed over with the user's modes and signals, and
// taken back after.
#include "console/command_runner.hpp"

#include "base/child_signals.hpp"
#include "console/terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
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
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const bool ownGroup = programHasForeground();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = setChildSignalDefaults(attr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (ownGroup) {
        // The child leads a new group and makes it the terminal's foreground
        // before it runs the interpreter (its signals still blocked, so no
        // SIGTTOU), so it never meets SIGTTIN.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawn_file_actions_addtcsetpgrp_np(&actions, STDIN_FILENO);
    }
    posix_spawnattr_setflags(&attr, flags);

    // No signal between the start and the handlers' knowing of the child.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    pid_t child = 0;
    const int rc = ::posix_spawn(&child, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc == 0) setRunningCommand(child, ownGroup);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) {
        // A child that could not run the interpreter may have taken the
        // terminal before it ended.
        if (ownGroup) takeForegroundBack();
        return rc;
    }

    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(child, &status, ownGroup ? WUNTRACED : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r == child && WIFSTOPPED(status)) {
            stopWithCommand();
            continue;
        }
        break;
    }
    if (ownGroup) {
        takeForegroundBack();
        // What the command left behind and has ended is reaped here.
        while (::waitpid(-child, nullptr, WNOHANG) > 0) {
        }
    }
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
