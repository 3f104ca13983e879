// A door listening for a caller that the BBS (or the sysop) stops with
// SIGHUP or SIGTERM: it gives up at once, whether the signal came while it
// waited or just before the wait began.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/host_state.h"
#include "host/line_listen.h"

namespace {

// Child exit codes.
constexpr int STOPPED = 0;  // accept_caller gave up with the message
constexpr int NO_SOCKET = 10;
constexpr int ACCEPTED = 11;  // a caller that never came was accepted
constexpr int WRONG_MESSAGE = 12;
constexpr int HUNG_SECONDS = 5;  // the child is killed by SIGALRM after this

// In a child (the hang-up flag cannot be cleared): listens on a loopback
// port and waits for a caller, with the signal raised first when early.
[[noreturn]] void listen_and_wait(int sig, bool early) {
    alarm(HUNG_SECONDS);
    host::install_hangup_signals();
    std::string where, error;
    int fd = host::listen_socket("127.0.0.1", 0, &where, &error);
    if (fd < 0) _exit(NO_SOCKET);
    if (early) raise(sig);
    if (host::accept_caller(fd, &error) >= 0) _exit(ACCEPTED);
    _exit(error == "stopped before a caller came" ? STOPPED : WRONG_MESSAGE);
}

}  // namespace

TEST(ListenHangup, ASignalBeforeOrDuringTheWaitStopsIt) {
    for (int sig : {SIGHUP, SIGTERM}) {
        for (bool early : {true, false}) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) listen_and_wait(sig, early);
            auto start = std::chrono::steady_clock::now();
            if (!early) {
                // Most likely while it waits; earlier must stop it too.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                kill(pid, sig);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            std::string what =
                std::string(early ? "before" : "during") + " the wait, signal " + std::to_string(sig);
            ASSERT_TRUE(WIFEXITED(status)) << what << ": still waiting after " << HUNG_SECONDS << " s";
            EXPECT_EQ(WEXITSTATUS(status), STOPPED) << what;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << what;
        }
    }
}
