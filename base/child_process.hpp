// Every child the program starts: one vfork and exec with the child's set-up
// done between them (its process group or session, its descriptors, its
// signals, its tie to the program's death, its write confinement), a start
// failure told back in the memory the child shares with the program until
// its exec, and the child ended and waited for when its owner lets it go.
#pragma once

#include "base/outcome.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct sock_fprog;

namespace halvorin {

struct ChildOptions {
    enum class Group {
        Program,     // the program's own process group and session
        Foreground,  // a group of its own that takes the terminal's foreground
        Session,     // a session of its own: no controlling terminal at all
    };
    Group group = Group::Program;
    bool searchPath = false;     // the program is looked for on PATH
    std::string workingFolder;   // empty: the program's own
    bool inputFromNull = false;  // standard input is /dev/null
    int output = -1;             // standard output and error go here; -1: the program's
    int errorOutput = -1;        // standard error goes here instead; -1: as standard output
    bool diesWithProgram = false;  // SIGKILL when the program ends, however it ends
    // Every descriptor above standard error is closed at the exec, whether
    // or not the program marked it close-on-exec.
    bool onlyStandardDescriptors = false;
    // A Landlock ruleset the child restricts itself to before the exec;
    // -1: none.
    int confinement = -1;
    // A seccomp filter (base/syscall_filter.hpp) set last before the exec,
    // with no new privileges, for the child and everything it starts; a
    // filtered child also leaves no core file. Null: none.
    const sock_fprog* syscallFilter = nullptr;
    // The child's nice value (19: it runs only when nothing else wants the
    // processor); 0: the program's own.
    int niceness = 0;
    // Bounds of the child and of what it starts: its address space in bytes
    // (RLIMIT_AS) and its processor time in seconds (RLIMIT_CPU: SIGXCPU
    // when spent, SIGKILL a second later); never above the hard bounds the
    // program has; 0: the program's own.
    std::uint64_t addressSpace = 0;
    int processorSeconds = 0;
};

// Where a start failed, with the errno.
struct StartFailure {
    enum class Step { Find, Prepare, Group, Tie, Descriptors, Folder, Confine, Exec };
    Step step = Step::Exec;
    Errno error = 0;
};

class ChildProcess {
public:
    // Starts program with args (args[0] included). All signals are held back
    // from before the fork until the child has run its exec or failed, so a
    // handler of the program never sees a child it does not know of; the
    // caller names it to its handlers in started(), still held back.
    template <typename Started>
    static ChildProcess start(const std::string& program, const std::vector<std::string>& args,
                              const ChildOptions& options, Started&& started) {
        ChildProcess child(options);
        child.launch(program, args, &callStarted<Started>, &started);
        return child;
    }
    static ChildProcess start(const std::string& program, const std::vector<std::string>& args,
                              const ChildOptions& options) {
        ChildProcess child(options);
        child.launch(program, args, nullptr, nullptr);
        return child;
    }

    // A child still there is ended: SIGKILL to it, or to its whole group when
    // it has one, and waited for, with every member of the group.
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    const std::optional<StartFailure>& failure() const { return failure_; }
    pid_t pid() const { return pid_; }

    // waitpid(2) for the child itself, started again after a signal: the
    // child's id (its status in status), 0 (WNOHANG, still running) or -1.
    pid_t wait(int& status, int flags);
    // True once the child has ended; it is not waited for yet, so its id
    // and group stay its own.
    bool hasEnded() const;
    // SIGKILL to the child's group (or the child alone when it has none),
    // then the child and every member of its group waited for. The child's
    // status is kept.
    void endGroup();
    // The child's status once it was waited for.
    std::optional<int> status() const { return reaped_ ? std::optional<int>(status_) : std::nullopt; }
    // Waits without blocking for the members of the child's group that have
    // ended, after the child itself.
    void reapEndedMembers();

private:
    explicit ChildProcess(const ChildOptions& options) : options_(options) {}
    template <typename Started>
    static void callStarted(void* f, pid_t pid) {
        (*static_cast<Started*>(f))(pid);
    }
    void launch(const std::string& program, const std::vector<std::string>& args, void (*onStarted)(void*, pid_t),
                void* context);
    bool hasGroup() const { return options_.group != ChildOptions::Group::Program; }

    ChildOptions options_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::optional<StartFailure> failure_;
};

// The program a bare name stands for on PATH (execvp's rules: an empty entry
// is the current folder, a name with a slash is taken as it is); the errno
// when there is none (found is then left alone).
[[nodiscard]] Errno findOnPath(const std::string& name, const char* path, std::string& found);

}  // namespace halvorin
