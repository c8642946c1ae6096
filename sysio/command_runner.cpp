// The command runner on POSIX: posix_spawn of the interpreter, the terminal
// handed over with the user's modes and signals, and taken back after.
#include "sysio/command_runner.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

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
int spawnAndWait(const std::string& path, const std::vector<std::string>& tail) {
    std::vector<std::string> args{path};
    args.insert(args.end(), tail.begin(), tail.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t child = 0;
    const int rc = ::posix_spawn(&child, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return rc;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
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
    if (commandLine.size() > MaxCommandLine) fatalError(IllegalFunctionCall, where);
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
