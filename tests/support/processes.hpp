// The processes of a test's runs as /proc shows them: a process's state,
// parent and group, waiting for a child, a group's members or an end, and
// the terminal a process reads.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace halvorin::e2e {

struct ProcessInfo {
    int pid = 0;
    char state = '?';
    int ppid = 0;
    int group = 0;
};

// From /proc/<pid>/stat; nullopt when the process is gone.
std::optional<ProcessInfo> processInfo(int pid);
std::vector<ProcessInfo> allProcesses();

// The state letter of a process ('R', 'S', 'T', 'Z' ...), or '?' when it
// cannot be read.
char processState(int pid);
// Polls until the process is in the state; false when the time runs out.
bool waitForProcessState(int pid, char state, std::chrono::milliseconds timeout);
// The process has ended and been reaped, or is a zombie; false after 10 s.
bool waitForEnd(int pid);

// Waits for a process whose parent is `parent` and whose program file is
// `program` (any program when empty); throws std::runtime_error after 10 s.
int waitForChild(int parent, const std::string& program = "");
// A process of the group running `program` (the shell may run it as a
// child or become it); throws std::runtime_error after 10 s.
int waitForMember(int group, const std::string& program);
// Processes of a process group that have not ended (zombies count as ended).
std::vector<int> livingMembers(int group);

// The terminal a process reads: where its descriptor 0 leads.
std::string terminalOf(int pid);

}  // namespace halvorin::e2e
