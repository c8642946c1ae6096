// The seccomp filter a preview's POV-Ray runs under, on every kernel: it may
// read files and write to the descriptors it was given, and nothing else
// that outlives it. Refused, for it and everything it starts:
// - every open for writing or creating (open, openat with a write, create
//   or truncate flag; creat; open_by_handle_at), and openat2 with ENOSYS,
//   so that the C library falls back to openat, whose flags can be read;
// - every call that makes, removes, renames, links or truncates a file or
//   changes its mode, owner, times or extended attributes;
// - every socket (socket, socketpair), and io_uring, which would run these
//   calls past the filter;
// - reaching into other processes (ptrace, process_vm_*, pidfd_getfd), a
//   signal to every process of the user (kill -1), and leaving the render's
//   process group (setsid, setpgid), so that ending the group ends all;
// - every terminal ioctl (a terminal opened by its path keeps its modes and
//   its input) and the ioctls that change a file's flags.
// Where the kernel has Landlock, its write confinement is a second wall.
#pragma once

#include "base/outcome.hpp"

struct sock_fprog;

namespace halvorin {

// The filter's program, built once (libseccomp) and kept for the program's
// life, ready for prctl(PR_SET_SECCOMP) between a fork and its exec; null
// with the errno when it cannot be built.
const sock_fprog* renderFilter(Errno& error);

}  // namespace halvorin
