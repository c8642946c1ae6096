// The one way the program starts a child: its group or session, its
// descriptors, its signals, its tie to the program's death, the failures of
// a start, and the end of its whole group. The children are /bin/sh scripts
// that report what /proc shows them.
#include "base/child_process.hpp"
#include "base/syscall_filter.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

// The program is the subreaper of what its children leave, as the test is.
class ChildProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
};

// Runs script under /bin/sh with its output on a pipe; gives the output and
// the exit status.
struct Ran {
    std::string output;
    int status = -1;
    pid_t pid = -1;
};

Ran runProgram(const std::vector<std::string>& args, ChildOptions options) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    options.output = fds[1];
    ChildProcess child = ChildProcess::start(args[0], args, options);
    ::close(fds[1]);
    Ran ran;
    EXPECT_TRUE(child.started()) << "failed at step " << static_cast<int>(child.failure()->step);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) ran.output.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    child.wait(status, 0);
    ran.status = status;
    ran.pid = child.pid();
    return ran;
}

Ran runScript(const std::string& script, const ChildOptions& options) {
    return runProgram({"/bin/sh", "-c", script}, options);
}

// Fields of /proc/<pid>/stat after the command name: 3 state, 5 group,
// 6 session, 7 terminal.
std::vector<long> statFields(const std::string& stat) {
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::vector<long> fields{0, 0, 0};
    std::string state;
    rest >> state;
    fields.push_back(0);
    for (long v; rest >> v;) fields.push_back(v);
    return fields;
}

TEST_F(ChildProcessTest, GroupSessionAndTerminalAsAsked) {
    struct Case {
        ChildOptions::Group group;
        bool ownGroup;
        bool ownSession;
    };
    for (const Case c : {Case{ChildOptions::Group::Program, false, false},
                         Case{ChildOptions::Group::Session, true, true}}) {
        ChildOptions options;
        options.group = c.group;
        const Ran ran = runScript("cat /proc/$$/stat", options);
        const auto fields = statFields(ran.output);
        ASSERT_GT(fields.size(), 7u) << ran.output;
        EXPECT_EQ(fields[5] == ran.pid, c.ownGroup) << ran.output;
        EXPECT_EQ(fields[5] == ::getpgrp(), !c.ownGroup);
        EXPECT_EQ(fields[6] == ran.pid, c.ownSession);
        EXPECT_EQ(fields[6] == ::getsid(0), !c.ownSession);
        if (c.ownSession) {
            EXPECT_EQ(fields[7], 0) << "no controlling terminal";
        }
    }
}

TEST_F(ChildProcessTest, DescriptorsAndFolderAsAsked) {
    const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    ASSERT_GE(leaked, 3);
    const fs::path folder = fs::temp_directory_path();
    ChildOptions options;
    options.inputFromNull = true;
    options.onlyStandardDescriptors = true;
    options.workingFolder = folder.string();
    const Ran ran = runScript("readlink /proc/$$/fd/0; pwd -P; ls /proc/$$/fd", options);
    ::close(leaked);
    std::istringstream lines(ran.output);
    std::string input, cwd;
    std::getline(lines, input);
    std::getline(lines, cwd);
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(cwd, fs::canonical(folder).string());
    std::string fd;
    std::vector<std::string> fds;
    while (lines >> fd) fds.push_back(fd);
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"})) << "only the standard descriptors: " << ran.output;
}

// The program's handlers and its ignored signals are not the child's, and
// nothing is held back in it, whatever the program holds back meanwhile.
TEST_F(ChildProcessTest, SignalsStartAtTheirDefaults) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldPipe {};
    struct sigaction oldInt {};
    ::sigaction(SIGPIPE, &ignore, &oldPipe);
    ::sigaction(SIGINT, &ignore, &oldInt);
    sigset_t usr;
    sigset_t old;
    sigemptyset(&usr);
    sigaddset(&usr, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &usr, &old);
    // grep itself, not a shell, which holds signals back while it forks.
    const Ran ran = runProgram({"/bin/grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, {});
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ::sigaction(SIGPIPE, &oldPipe, nullptr);
    ::sigaction(SIGINT, &oldInt, nullptr);
    EXPECT_NE(ran.output.find("SigBlk:\t0000000000000000"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("SigIgn:\t0000000000000000"), std::string::npos) << ran.output;
}

TEST_F(ChildProcessTest, FailedStartsSayWhereAndWhy) {
    using Step = StartFailure::Step;
    struct Case {
        const char* what;
        std::string program;
        bool searchPath;
        std::string folder;
        Step step;
        Errno error;
    };
    const Case cases[] = {
        {"no such program", "/no/such/program", false, "", Step::Exec, ENOENT},
        {"not on the PATH", "no-such-program-here", true, "", Step::Find, ENOENT},
        {"no such folder", "/bin/true", false, "/no/such/folder", Step::Folder, ENOENT},
    };
    for (const Case& c : cases) {
        ChildOptions options;
        options.searchPath = c.searchPath;
        options.workingFolder = c.folder;
        const ChildProcess child = ChildProcess::start(c.program, {c.program}, options);
        EXPECT_FALSE(child.started()) << c.what;
        ASSERT_TRUE(child.failure().has_value()) << c.what;
        EXPECT_EQ(child.failure()->step, c.step) << c.what;
        EXPECT_EQ(child.failure()->error, c.error) << c.what;
    }
}

TEST_F(ChildProcessTest, FindOnPathFollowsExecvpRules) {
    const fs::path dir = fs::temp_directory_path() / ("child-path-" + std::to_string(::getpid()));
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    std::ofstream(dir / "a/tool") << "";
    fs::permissions(dir / "a/tool", fs::perms::owner_read);  // not executable
    std::ofstream(dir / "b/tool") << "#!/bin/sh\n";
    fs::permissions(dir / "b/tool", fs::perms::owner_all);
    fs::create_directories(dir / "c/tool");  // a folder of that name
    struct Case {
        std::string name;
        std::string path;
        Errno error;
        std::string found;
    };
    const std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string();
    const Case cases[] = {
        {"tool", c + ":" + a + ":" + b, 0, b + "/tool"},
        {"tool", a, EACCES, ""},
        {"tool", c, ENOENT, ""},
        {"./tool", "", 0, "./tool"},
        {"", b, ENOENT, ""},
    };
    for (const Case& k : cases) {
        std::string found;
        EXPECT_EQ(findOnPath(k.name, k.path.c_str(), found), k.error) << k.name << " on " << k.path;
        EXPECT_EQ(found, k.found) << k.name << " on " << k.path;
    }
    fs::remove_all(dir);
}

bool gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// The child's pid and the pids it printed, once it has printed them.
std::vector<pid_t> pidsFrom(int fd, std::size_t count) {
    std::string text;
    char buffer[256];
    std::vector<pid_t> pids;
    while (pids.size() < count) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        pids.clear();
        std::istringstream in(text);
        for (long p; in >> p;) pids.push_back(static_cast<pid_t>(p));
        if (!text.empty() && text.back() != '\n') pids.pop_back();
    }
    return pids;
}

// Its descendants go with the child, those still running and those it left
// behind as orphans, and none is left a zombie.
TEST_F(ChildProcessTest, EndGroupEndsAndWaitsForEveryMember) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ChildOptions options;
    options.group = ChildOptions::Group::Session;
    options.output = fds[1];
    // A grandchild that keeps the output open, an orphan that sleeps, and
    // an orphan that has ended.
    auto child = ChildProcess::start(
        "/bin/sh", {"sh", "-c", "sleep 300 & echo $!; (sleep 300 & echo $!); (true & echo $!); wait"}, options);
    ::close(fds[1]);
    ASSERT_TRUE(child.started());
    const std::vector<pid_t> pids = pidsFrom(fds[0], 3);
    ASSERT_EQ(pids.size(), 3u);
    EXPECT_FALSE(child.hasEnded());
    child.endGroup();
    ASSERT_TRUE(child.status().has_value());
    EXPECT_TRUE(WIFSIGNALED(*child.status()) && WTERMSIG(*child.status()) == SIGKILL);
    for (const pid_t pid : pids) EXPECT_TRUE(gone(pid)) << pid << " is left (a zombie or running)";
    ::close(fds[0]);
}

// The child has ended while something it started holds on: hasEnded sees
// it, and the child's group still names the rest until endGroup.
TEST_F(ChildProcessTest, HasEndedWhileADescendantRunsOn) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ChildOptions options;
    options.group = ChildOptions::Group::Session;
    options.output = fds[1];
    auto child = ChildProcess::start("/bin/sh", {"sh", "-c", "sleep 300 & echo $!"}, options);
    ::close(fds[1]);
    const std::vector<pid_t> pids = pidsFrom(fds[0], 1);
    ASSERT_EQ(pids.size(), 1u);
    while (!child.hasEnded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(gone(pids[0]));
    child.endGroup();
    ASSERT_TRUE(child.status().has_value());
    EXPECT_TRUE(WIFEXITED(*child.status()) && WEXITSTATUS(*child.status()) == 0);
    EXPECT_TRUE(gone(pids[0]));
    ::close(fds[0]);
}

// A child tied to the program's death is killed when its parent dies, by
// SIGKILL as well.
TEST_F(ChildProcessTest, DiesWithTheProgram) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t parent = ::fork();
    if (parent == 0) {
        ChildOptions options;
        options.group = ChildOptions::Group::Session;
        options.diesWithProgram = true;
        auto child = ChildProcess::start("/bin/sleep", {"sleep", "300"}, options);
        const pid_t pid = child.pid();
        static_cast<void>(::write(fds[1], &pid, sizeof pid));
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    ::close(fds[0]);
    ASSERT_GT(child, 0);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    // The orphan comes to the test, its subreaper, and is killed.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// Under the render filter a child (and what it starts) reads, runs and
// writes to its descriptors, and changes no file and opens no socket.
TEST_F(ChildProcessTest, TheFilterRefusesEveryWriteAndSocket) {
    const fs::path dir = fs::temp_directory_path() / ("halvorin-filter-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "mine.txt") << "the user's\n";
    Errno error = 0;
    ChildOptions options;
    options.syscallFilter = renderFilter(error);
    ASSERT_NE(options.syscallFilter, nullptr) << error;
    options.workingFolder = dir.string();
    // Each command but the last does what it says without the filter (in a
    // folder of its own, whose things it leaves as it found them), so that
    // its failure under the filter is the filter's refusal; its error output
    // goes to the pipe, since a redirection to /dev/null is a write too.
    const struct {
        const char* what;
        const char* command;
    } refused[] = {
        {"a new file", ": > new.txt"},
        {"an append", "echo x >> mine.txt"},
        {"a truncation", "truncate -s 0 mine.txt"},
        {"a read and write open", "exec 3<> mine.txt"},
        {"a folder", "mkdir sub"},
        {"a removal", "rm -f mine.txt"},
        {"a rename", "mv mine.txt moved.txt"},
        {"a hard link", "ln mine.txt hard.txt"},
        {"a symbolic link", "ln -s mine.txt soft.txt"},
        {"a mode", "chmod 0777 mine.txt"},
        {"a time", "touch -d 2001-01-01 mine.txt"},
        {"a FIFO", "mkfifo fifo"},
        {"through /proc/self/cwd", ": > /proc/self/cwd/new.txt"},
        {"a UNIX socket", "perl -MSocket -e 'socket(my $s, AF_UNIX, SOCK_STREAM, 0) or exit 1'"},
        {"an inet socket", "perl -MSocket -e 'socket(my $s, AF_INET, SOCK_DGRAM, 0) or exit 1'"},
        {"a new session", "setsid -f -w true"},
        {"a signal to every process", "kill -0 -1"},
        {"System V shared memory", "perl -e 'my $id = shmget(0, 4096, 0600); defined $id or exit 1; shmctl($id, 0, 0)'"},
        {"a System V semaphore", "perl -e 'my $id = semget(0, 1, 0600); defined $id or exit 1; semctl($id, 0, 0, 0)'"},
        {"a System V message queue", "perl -e 'my $id = msgget(0, 0600); defined $id or exit 1; msgctl($id, 0, 0)'"},
        {"a POSIX message queue",
         "/usr/bin/python3 -c 'import ctypes, os, sys; rt = ctypes.CDLL(\"librt.so.1\"); "
         "q = b\"/halvorin-filter-test-\" + str(os.getpid()).encode(); "
         "sys.exit(rt.mq_open(q, os.O_CREAT | os.O_RDWR, 0o600, None) < 0 or rt.mq_unlink(q) != 0)'"},
        {"a terminal's modes", "exec 3< /dev/null; stty -F /dev/null sane"},
    };
    const fs::path own = dir / "unconfined";
    for (const auto& r : refused) {
        const std::string command = std::string(r.command) + " 2>&1";
        if (&r != std::end(refused) - 1) {
            fs::create_directories(own);
            std::ofstream(own / "mine.txt") << "the user's\n";
            ChildOptions free;
            free.workingFolder = own.string();
            const Ran ran = runScript(command, free);
            EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0)
                << r.what << " failed without the filter: " << ran.output;
            fs::remove_all(own);
        }
        const Ran ran = runScript(command, options);
        EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) != 0) << r.what << " was allowed";
    }
    const Ran reads = runScript("cat mine.txt; echo to the pipe; ls", options);
    EXPECT_EQ(reads.output, "the user's\nto the pipe\nmine.txt\n");
    EXPECT_EQ(reads.status, 0);
    // A file asked whether it is a terminal says no, as it would unconfined:
    // Python runs a script (it takes any other error for a failed open).
    std::ofstream(dir / "script.py") << "print('ran')\n";
    const Ran script = runScript("/usr/bin/python3 script.py 2>&1", options);
    EXPECT_EQ(script.output, "ran\n");
    fs::remove(dir / "script.py");
    // openat2 is said not to exist, so the C library falls back to openat.
    EXPECT_EQ(runScript("exec perl -e 'my $p = q(mine.txt); syscall(437, -100, $p, 0, 0); print $!+0'", options).output,
              std::to_string(ENOSYS));
    std::ifstream in(dir / "mine.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "the user's");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// The bounds: the address space and the processor time as asked, never
// above the program's own hard bound, and no core file under the filter;
// a child that spends its processor time ends by SIGXCPU.
TEST_F(ChildProcessTest, BoundsAsAsked) {
    Errno error = 0;
    ChildOptions options;
    options.syscallFilter = renderFilter(error);
    options.addressSpace = std::uint64_t{1} << 30;
    options.processorSeconds = 7;
    EXPECT_EQ(runScript("ulimit -v; ulimit -t; ulimit -c", options).output, "1048576\n7\n0\n");
    options.processorSeconds = 1;
    const Ran spun = runScript("while :; do :; done", options);
    ASSERT_TRUE(WIFSIGNALED(spun.status));
    EXPECT_EQ(WTERMSIG(spun.status), SIGXCPU);
}

}  // namespace
}  // namespace halvorin
