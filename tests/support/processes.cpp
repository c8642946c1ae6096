// The processes of a test's runs, read from /proc.
#include "support/processes.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace halvorin::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the state, parent and group of processes from /proc and waits on them by polling. One
// function parses a single stat file, another runs it over each numbered entry, and the waits and
// filters build on these two. Every look is fresh and none is a snapshot of one moment: a process
// can end between being listed and being read, and is then left out instead of raising an error.
// Process ids can be used again, so a number is good only while its process is known to exist.
std::optional<ProcessInfo> processInfo(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // pid (comm) state ppid pgrp ...: comm may hold blanks, so start after the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    ProcessInfo info;
    info.pid = pid;
    // For "812 (my prog) S 800 812 ..." the text after the last bracket gives state S, parent 800
    // and group 812.
    if (!(rest >> info.state >> info.ppid >> info.group)) return std::nullopt;
    return info;
}

std::vector<ProcessInfo> allProcesses() {
    std::vector<ProcessInfo> all;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // /proc also holds names such as self and meminfo, on which stoi would throw.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (const auto info = processInfo(std::stoi(name))) all.push_back(*info);
    }
    return all;
}

int waitForChild(int parent, const std::string& program) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& p : allProcesses()) {
            if (p.ppid != parent) continue;
            // The link of a process that has just ended, or that belongs to another user, cannot
            // be read; the error_code keeps that from ending the wait.
            std::error_code ec;
            const fs::path exe = fs::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec);
            // A new child shows its parent's program until it calls exec, so comparing the link
            // also waits for the exec. With no program named, the first child found is taken as it
            // is.
            if (program.empty() || (!ec && exe == fs::path(program))) return p.pid;
        }
        std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("no child of " + std::to_string(parent) + " appeared");
}

int waitForMember(int group, const std::string& program) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& p : allProcesses()) {
            std::error_code ec;
            const fs::path exe = fs::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", ec);
            // The link holds the resolved path, so program must be a full path without symbolic
            // links or it never matches.
            if (p.group == group && !ec && exe == fs::path(program)) return p.pid;
        }
        std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("no process of group " + std::to_string(group) + " runs " + program);
}

std::vector<int> livingMembers(int group) {
    std::vector<int> living;
    for (const auto& p : allProcesses()) {
        if (p.group == group && p.state != 'Z' && p.state != 'X') living.push_back(p.pid);
    }
    return living;
}

bool waitForEnd(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto info = processInfo(pid);
        // A zombie counts as ended because it stays in /proc until its parent reaps it, which may
        // take longer than this wait.
        if (!info || info->state == 'Z' || info->state == 'X') return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

char processState(int pid) {
    const auto info = processInfo(pid);
    return info ? info->state : '?';
}

bool waitForProcessState(int pid, char state, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A process that is gone reads as '?', so waiting for a real state letter then lasts until the
    // time runs out.
    while (processState(pid) != state) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Unlike the functions above, this one throws filesystem_error when the process is gone or its
// descriptor cannot be read.
std::string terminalOf(int pid) { return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0").string(); }

}  // namespace halvorin::e2e
