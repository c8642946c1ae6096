// The filter is made by libseccomp once and exported as BPF into memory, so
// that a child between vfork and exec needs only the prctl: libseccomp's
// own load allocates, which that child must not do. Calls are refused by
// name, so a libseccomp older than the kernel refuses what it knows; the
// newest calls that change files are named by their number where the name
// is unknown to it.
#include "base/syscall_filter.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/filter.h>
#include <mutex>
#include <seccomp.h>
#include <sys/mman.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace halvorin {

namespace {

// Calls refused whatever their arguments. EACCES, as for a file without the
// right: POV-Ray reports "Permission denied" and goes on or stops as it would.
constexpr const char* kRefusedCalls[] = {
    // making, removing, renaming, linking
    "creat", "mkdir", "mkdirat", "mknod", "mknodat", "rmdir", "unlink", "unlinkat", "rename", "renameat", "renameat2",
    "link", "linkat", "symlink", "symlinkat",
    // truncating, changing the mode, owner, times or attributes
    "truncate", "ftruncate", "fallocate", "chmod", "fchmod", "fchmodat", "fchmodat2", "chown", "fchown", "lchown",
    "fchownat", "utime", "utimes", "utimensat", "futimesat", "setxattr", "lsetxattr", "fsetxattr", "setxattrat",
    "removexattr", "lremovexattr", "fremovexattr", "removexattrat",
    // opens past the flags' check
    "open_by_handle_at",
    // sockets, and io_uring, which runs calls the filter never sees
    "socket", "socketpair", "io_uring_setup", "io_uring_enter", "io_uring_register",
    // other processes and their descriptors
    "ptrace", "process_vm_readv", "process_vm_writev", "pidfd_getfd",
    // the render's process group is left by nothing it starts
    "setsid", "setpgid",
    // the user's kernel keyrings
    "add_key", "request_key", "keyctl",
    // System V and POSIX message queues, semaphores and shared memory: what
    // they make outlives the render and its bounds, and what other programs
    // of the user made would be written through them
    "shmget", "shmat", "shmctl", "semget", "semop", "semtimedop", "semctl", "msgget", "msgsnd", "msgrcv", "msgctl",
    "mq_open", "mq_unlink", "mq_timedsend", "mq_timedreceive", "mq_notify", "mq_getsetattr",
};

// Calls newer than some libseccomp releases, by their number (the same on
// every architecture that numbers its calls from the generic table).
struct NumberedCall {
    const char* name;
    int number;
};
#if defined(__x86_64__) || defined(__aarch64__)
constexpr NumberedCall kNumberedCalls[] = {{"fchmodat2", 452}, {"setxattrat", 463}, {"removexattrat", 466}};
#else
constexpr NumberedCall kNumberedCalls[] = {{"", -1}};
#endif

int callNumber(const char* name) {
    const int nr = seccomp_syscall_resolve_name(name);
    if (nr != __NR_SCMP_ERROR) return nr;
    for (const NumberedCall& call : kNumberedCalls) {
        if (std::string_view(call.name) == name) return call.number;
    }
    return __NR_SCMP_ERROR;
}

// The ioctls that change a file's flags (chattr works on a descriptor
// opened for reading).
constexpr std::uint32_t kSetFlags = 0x40086602;        // FS_IOC_SETFLAGS
constexpr std::uint32_t kSetFlags32 = 0x40046602;      // FS_IOC32_SETFLAGS
constexpr std::uint32_t kSetAttributes = 0x401c5820;   // FS_IOC_FSSETXATTR
// Every terminal ioctl has 'T' for its type, in bits 8 to 15.
constexpr std::uint32_t kIoctlType = 0xff00;
constexpr std::uint32_t kTerminalType = 0x5400;
constexpr std::uint32_t kLow32 = 0xffffffff;

// One masked comparison of a call's argument. libseccomp's SCMP_An macros
// make C compound literals, which C++ does not have.
constexpr scmp_arg_cmp masked(unsigned argument, std::uint64_t mask, std::uint64_t value) {
    return scmp_arg_cmp{argument, SCMP_CMP_MASKED_EQ, mask, value};
}

struct Built {
    Built();
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;

    std::vector<sock_filter> code;
    sock_fprog program{};
    Errno error = 0;
};

Errno addRules(scmp_filter_ctx filter) {
    const auto refuse = [&](int nr, int error, unsigned count, const scmp_arg_cmp* args) -> Errno {
        const int done = seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(static_cast<std::uint32_t>(error)), nr, count, args);
        return done == 0 ? 0 : -done;
    };
    for (const char* name : kRefusedCalls) {
        const int nr = callNumber(name);
        if (nr == __NR_SCMP_ERROR) continue;  // unknown here: the kernel has no such call either
        if (const Errno e = refuse(nr, EACCES, 0, nullptr)) return e;
    }
    // An open that writes, creates or truncates (O_TMPFILE needs a write too).
    for (const unsigned bit : {unsigned(O_WRONLY), unsigned(O_RDWR), unsigned(O_CREAT), unsigned(O_TRUNC)}) {
        const scmp_arg_cmp open[] = {masked(1, bit, bit)};
        const scmp_arg_cmp openat[] = {masked(2, bit, bit)};
        if (const Errno e = refuse(SCMP_SYS(open), EACCES, 1, open)) return e;
        if (const Errno e = refuse(SCMP_SYS(openat), EACCES, 1, openat)) return e;
    }
    // openat2's flags are behind a pointer the filter cannot read.
    if (const int nr = callNumber("openat2"); nr != __NR_SCMP_ERROR) {
        if (const Errno e = refuse(nr, ENOSYS, 0, nullptr)) return e;
    }
    const scmp_arg_cmp everyone[] = {masked(0, kLow32, kLow32)};  // pid -1
    if (const Errno e = refuse(SCMP_SYS(kill), EPERM, 1, everyone)) return e;
    // As from a descriptor that is no terminal: isatty() is false without an
    // error a program takes for a failed open (Python refuses its script).
    const scmp_arg_cmp terminal[] = {masked(1, kIoctlType, kTerminalType)};
    if (const Errno e = refuse(SCMP_SYS(ioctl), ENOTTY, 1, terminal)) return e;
    for (const std::uint32_t request : {kSetFlags, kSetFlags32, kSetAttributes}) {
        const scmp_arg_cmp set[] = {masked(1, kLow32, request)};
        if (const Errno e = refuse(SCMP_SYS(ioctl), EPERM, 1, set)) return e;
    }
    return 0;
}

// The BPF of the filter, read back from a memory file.
Errno exportTo(scmp_filter_ctx filter, std::vector<sock_filter>& code) {
    const int fd = ::memfd_create("halvorin-filter", MFD_CLOEXEC);
    if (fd < 0) return errno;
    Errno error = -seccomp_export_bpf(filter, fd);
    std::vector<char> bytes;
    if (error == 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
        char block[4096];
        for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            bytes.insert(bytes.end(), block, block + n);
        }
    }
    ::close(fd);
    if (error != 0) return error;
    if (bytes.empty() || bytes.size() % sizeof(sock_filter) != 0) return EINVAL;
    code.resize(bytes.size() / sizeof(sock_filter));
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(code.data()));
    return 0;
}

Built::Built() {
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) {
        error = ENOMEM;
        return;
    }
    // The child sets no new privileges itself, before the filter.
    seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0);
    error = addRules(filter);
    if (error == 0) error = exportTo(filter, code);
    seccomp_release(filter);
    if (error == 0) {
        program.len = static_cast<unsigned short>(code.size());
        program.filter = code.data();
    }
}

}  // namespace

const sock_fprog* renderFilter(Errno& error) {
    static const Built built;
    error = built.error;
    return built.error == 0 ? &built.program : nullptr;
}

}  // namespace halvorin
