// input_relay PROGRAM [ARGS...]: runs the program with a pseudo-terminal of
// its own as standard input (standard output stays this terminal) and
// relays this terminal's keys to it. The byte 0x1C (Ctrl-\) closes that
// pseudo-terminal: the program's keyboard input ends, and since it is not
// the program's controlling terminal no hang-up signal comes with the end.
// Exits with the program's status (128 + N for signal N).
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr unsigned char kCloseByte = 0x1C;

int statusOf(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return 255;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: input_relay PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("input_relay: pseudo-terminal");
        return 2;
    }
    const char* slaveName = ::ptsname(master);
    const int slave = slaveName ? ::open(slaveName, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        std::perror("input_relay: pseudo-terminal");
        return 2;
    }
    // The pseudo-terminal takes the size of this one, as if it were the
    // program's terminal.
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) ::ioctl(slave, TIOCSWINSZ, &ws);

    termios saved{};
    const bool haveModes = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveModes) {
        termios raw = saved;
        ::cfmakeraw(&raw);  // keys relayed one by one; the output as the program would set it
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }

    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("input_relay: fork");
        return 2;
    }
    if (child == 0) {
        ::dup2(slave, STDIN_FILENO);
        ::close(slave);
        ::close(master);
        ::execvp(argv[1], argv + 1);
        std::perror("input_relay: exec");
        ::_exit(127);
    }
    ::close(slave);

    bool open = true;
    for (;;) {
        int wstatus = 0;
        const pid_t done = ::waitpid(child, &wstatus, WNOHANG);
        if (done == child) {
            if (haveModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            return statusOf(wstatus);
        }
        std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {open ? master : -1, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), 50) < 0 && errno != EINTR) break;
        std::array<unsigned char, 256> buffer{};
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            // Echo of the pseudo-terminal before the program sets its modes: dropped.
            if (::read(master, buffer.data(), buffer.size()) <= 0) fds[1].revents = 0;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n <= 0) continue;
        for (ssize_t i = 0; i < n && open; ++i) {
            if (buffer[static_cast<std::size_t>(i)] == kCloseByte) {
                ::close(master);
                open = false;
                break;
            }
            [[maybe_unused]] const ssize_t w = ::write(master, &buffer[static_cast<std::size_t>(i)], 1);
        }
    }
    ::kill(child, SIGTERM);
    if (haveModes) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return 2;
}
