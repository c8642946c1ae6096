// The POSIX terminal's reading of standard input when the other end is gone.
#include "console/terminal.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvorin {
namespace {

// Runs body in a child whose standard input is the slave side of a
// pseudo-terminal whose master has been closed (it is not the child's
// controlling terminal, so no hang-up signal comes); the child's status.
template <typename Body>
int inChildOnAHungUpTerminal(Body body) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(5);  // a reader that spins ends here instead of hanging the test
        ::dup2(slave, STDIN_FILENO);
        ::close(slave);
        ::close(master);
        ::_exit(body());
    }
    ::close(slave);
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(PosixTerminal, AHungUpTerminalIsTheEndOfInputNotAnEndlessWait) {
    const int status = inChildOnAHungUpTerminal([] {
        PosixTerminal terminal;
        for (int tries = 0; tries < 1000; ++tries) {
            if (!terminal.readAvailable().empty()) return 3;
            if (terminal.inputEnded()) return 0;
            terminal.waitForInputOr(-1, 100);
        }
        return 2;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the reader did not end (status " << status << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: input never ended; 3: bytes read from a hung-up terminal";
}

}  // namespace
}  // namespace halvorin
